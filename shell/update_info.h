// The update texts that the updater records in "ini/updateinfo.xml" (code page 936):
//   <root><info ver="version the patch was found for" des="line##line"/>...</root>
// turned into the update window's text.
#pragma once
#include <cstddef>
#include <string>

constexpr size_t kMaxUpdateInfoBytes = 16 * 1024 * 1024;  // as much as the updater reads of it

// One "des" text: each piece between runs of '#' followed by CR LF, then one CR LF more; nothing
// for a text without pieces.
std::string FormatUpdateDescription(const std::string& des);
// The texts for the patch from `version`: the entries whose "ver" is that version, in file order,
// a text that a later entry repeats shown once (each run that finds the patch records it again).
// Empty when the document is not XML or has no such entry.
std::string UpdateInfoTextFromXml(const std::string& xml, const std::string& version);
// The same from the file; empty when it is missing, unreadable or larger than kMaxUpdateInfoBytes.
std::string UpdateInfoText(const std::string& xmlPath, const std::string& version);
