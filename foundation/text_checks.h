// Small checks on texts and numbers.
#pragma once
#include <cstdint>

bool IsNumberText(const char* s);
bool IsIntegerText(const char* s);
void SplitSeconds(int32_t seconds, int& days, int& hours, int& minutes);
bool IsLauncherRunning();
