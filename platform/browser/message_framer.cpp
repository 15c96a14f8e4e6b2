/*
 * Feed splits the stream at each NUL, collecting pieces in partial_ across calls; once a message
 * passes max_, the rest of it is dropped up to its NUL.
 */
#include "platform/browser/message_framer.h"

#include <cstring>

namespace browser {

void MessageFramer::Feed(const char* data, size_t len, std::vector<std::string>* out) {
  while (len > 0) {
    const char* nul = static_cast<const char*>(memchr(data, '\0', len));
    size_t part = nul ? static_cast<size_t>(nul - data) : len;
    if (!skipping_) {
      if (partial_.size() + part > max_) {
        partial_.clear();
        partial_.shrink_to_fit();
        skipping_ = true;
        ++skipped_;
      } else {
        partial_.append(data, part);
      }
    }
    if (!nul) return;
    // An oversized message's NUL only ends the skipping; nothing is output for it.
    if (!skipping_) out->push_back(std::move(partial_));
    partial_.clear();
    skipping_ = false;
    data = nul + 1;
    len -= part + 1;
  }
}

}  // namespace browser
