/*
 * Cuts the text at each separator found by find_first_of. With "a,,b" and "," the pieces are "a",
 * "" and "b"; null or empty separators give the whole text.
 */
#include "player/core/text_split.h"

void SplitAtAny(const std::string& text, const char* separators, std::vector<std::string>& list) {
  const std::string seps = separators != nullptr ? separators : "";
  size_t pos = 0;
  for (;;) {
    size_t next = seps.empty() ? std::string::npos : text.find_first_of(seps, pos);
    if (next == std::string::npos) {
      list.push_back(text.substr(pos));
      return;
    }
    list.push_back(text.substr(pos, next - pos));
    pos = next + 1;
  }
}
