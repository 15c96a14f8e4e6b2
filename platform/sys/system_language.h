// The language of the user's locale, in the role of the system default locale's ISO 639 name.
#pragma once
#include <string>

// The ISO 639 language ("zh", "en") of the first set variable among LC_ALL, LC_MESSAGES and
// LANG (the order the C library gives them); empty when none is set or the locale names no
// language ("C", "POSIX").
std::string GetLocaleLanguage();
// The language part of one locale name: "zh_CN.UTF-8" -> "zh"; empty when it is not 2 or 3
// lower-case letters.
std::string LocaleNameLanguage(const std::string& locale);
