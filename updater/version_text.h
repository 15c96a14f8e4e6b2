// Version texts of the updater: four decimal numbers from 0 to 255 joined by "." ("1.0.0.3"),
// "0.0.0.0" standing for a missing or invalid local version; "ver.ini" ([ver] ver) holds the
// installed one.
#pragma once
#include <cstdint>
#include <string>

// True for a text of four dot-separated whole numbers from 0 to 255 (blanks around the text and
// around each number, a sign and an exponent are accepted, as a lenient number test does);
// "1.0.0", ".1.0.0.3", "1.0.0.3.", "256.0.0.1", "1..0.3" and "1.0.0.25e-1" are not versions.
bool isValidIP(const std::string& text);
// ((a * 256 + b) * 256 + c) * 256 + d of the first four parts, modulo 2^32: a part as isValidIP
// reads it ("300e-2" is 3), any other by its leading number; 0 (and a log line) for a text of
// fewer than four parts.
uint32_t get_long(const std::string& text);
// A valid version in its plain spelling, as get_long reads it ("01.000.0.004", "+1.0.0.4" and
// " 1. 0 .0. 4" are "1.0.0.4"); any other text as it is.
std::string PlainVersion(const std::string& text);
// The version of a get_long number ("1.0.0.4").
std::string VersionText(uint32_t version);
// 1 when x is the higher version, 2 when both are equal, 3 when y is higher.
int CompareVersion(const std::string& x, const std::string& y);
// [ver] ver of the program folder's "ver.ini" in its plain spelling when it is a valid version,
// else "0.0.0.0".
std::string ReadLocalVersion();

constexpr char kNoVersion[] = "0.0.0.0";
