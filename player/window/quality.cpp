#include "player/window/quality.h"

#include <cstdio>

QualityLevel QualityForChoice(int choice) {
  switch (choice) {
    case 1: return QualityLevel{3, u"极速"};
    case 2: return QualityLevel{2, u"普通"};
    case 3: return QualityLevel{1, u"高清"};
    default: return QualityLevel{2, u"自动"};
  }
}

int ParseStoredQuality(const std::u16string& text) {
  // Past nine digits the value is no choice anyway; it stays below the int range.
  int value = 0;
  for (size_t i = 0; i < text.size() && i < 9 && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = value * 10 + (text[i] - u'0');
  return value;
}

std::string PlayArgForLevel(int level) {
  char text[64];
  std::snprintf(text, sizeof text, "imagelevel#%d#platform#1", level);
  return text;
}
