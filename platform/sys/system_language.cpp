/*
 * Derives the language part of the user's locale from the environment.
 */
#include "platform/sys/system_language.h"

#include <cstdlib>

std::string LocaleNameLanguage(const std::string& locale) {
  size_t end = locale.find_first_of("_.@");
  std::string lang = locale.substr(0, end);
  if (lang.size() < 2 || lang.size() > 3) return std::string();
  for (char c : lang)
    if (c < 'a' || c > 'z') return std::string();
  return lang;
}

std::string GetLocaleLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first set variable decides even when it names no language: LC_ALL=C with LANG=zh_CN
    // gives empty.
    if (value && *value) return LocaleNameLanguage(value);
  }
  return std::string();
}
