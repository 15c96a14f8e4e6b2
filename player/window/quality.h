// Picture quality: the choice of the quality popup and of the settings (0 automatic, 1 fastest,
// 2 normal, 3 high) to the picture level sent in "playarg" and the quality button's text.
#pragma once
#include <string>

struct QualityLevel {
  int level;             // the "imagelevel" of "playarg"
  const char16_t* text;  // text of "btn_qinxi"
};

QualityLevel QualityForChoice(int choice);
// The stored choice: its leading decimal digits, 0 when there are none (an empty value too).
int ParseStoredQuality(const std::u16string& text);
// "imagelevel#%d#platform#1"
std::string PlayArgForLevel(int level);
