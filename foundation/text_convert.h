// Conversions between UTF-16 texts and narrow texts (code page 936, the ANSI code page, UTF-8).
// The ANSI code page of this system is code page 936.
#pragma once
#include <string>

#include "platform/text/dui_string.h"

// Code page 936 both ways. Any bytes up to the first zero byte survive StringToWString and then
// WStringToString unchanged: a byte that forms no character becomes a code unit reserved for it
// (codepage::Invalid::Keep). Characters that 936 lacks are left out of a narrowed text.
std::u16string StringToWString(const std::string& s);
std::string WStringToString(const std::u16string& s);
CDuiString StringToDuiString(const std::string& s);
std::string DuiStringToString(const CDuiString& s);
std::u16string DuiStringToWString(const CDuiString& s);

std::string Utf8ToAnsi(const std::string& s);
std::string AnsiToUtf8(const std::string& s);
std::u16string AnsiToWString(const std::string& s);
std::string WStringToAnsi(const std::u16string& s);
bool AnsiToWide(const std::string& s, std::u16string& out);
bool WideToAnsi(const std::u16string& s, std::string& out);
