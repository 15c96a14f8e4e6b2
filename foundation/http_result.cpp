/*
 * Packs an HttpResult into one flat byte string for WM_COPYDATA and reads it back, so the receiver
 * copies out everything it keeps. EncodeHttpResult writes the fixed header, the text's UTF-16
 * units and then the data bytes in that order. GetCopyDataPayload accepts a payload only when its
 * size equals exactly what the header's counts call for.
 */
#include "foundation/http_result.h"

#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kResultMagic = 0x52505448;  // marks an HttpResult in WM_COPYDATA

struct ResultHeader {
  uint32_t magic;
  uint32_t kind;
  uint32_t tag;
  uint32_t tag2;
  uint32_t textUnits;
  uint32_t dataBytes;
};

}  // namespace

std::string EncodeHttpResult(const HttpResult& result) {
  const std::u16string& text = result.text.str();
  ResultHeader header{kResultMagic, result.kind, result.tag, result.tag2, static_cast<uint32_t>(text.size()),
                      static_cast<uint32_t>(result.data.size())};
  // The size is computed once; the zero-filled string is then overwritten piece by piece at the
  // same offsets the reader uses.
  std::string bytes(sizeof header + text.size() * sizeof(char16_t) + result.data.size(), '\0');
  std::memcpy(&bytes[0], &header, sizeof header);
  if (!text.empty()) std::memcpy(&bytes[sizeof header], text.data(), text.size() * sizeof(char16_t));
  if (!result.data.empty())
    std::memcpy(&bytes[sizeof header + text.size() * sizeof(char16_t)], result.data.data(), result.data.size());
  return bytes;
}

bool GetCopyDataPayload(const COPYDATASTRUCT* cds, HttpResult& result) {
  // Results come from this process's request pool; another process has none to give.
  if (IsMessageFromOtherProcess()) return false;
  // dwData must be 0, as the sender sets it, and the header must fit before it is copied out.
  if (!cds || !cds->lpData || cds->dwData != 0 || cds->cbData < sizeof(ResultHeader)) return false;
  ResultHeader header;
  std::memcpy(&header, cds->lpData, sizeof header);
  // Computed in 64 bits so a forged count cannot wrap; for example a 24-byte header, 3 text units
  // and 5 data bytes need cbData of exactly 24 + 6 + 5 = 35.
  uint64_t expected = sizeof header + uint64_t(header.textUnits) * sizeof(char16_t) + header.dataBytes;
  if (header.magic != kResultMagic || expected != cds->cbData) return false;
  const char* p = static_cast<const char*>(cds->lpData) + sizeof header;
  std::u16string text(header.textUnits, u'\0');
  if (header.textUnits) std::memcpy(&text[0], p, header.textUnits * sizeof(char16_t));
  // Every check has passed by here, so a false return leaves the caller's result untouched.
  result.kind = header.kind;
  result.tag = header.tag;
  result.tag2 = header.tag2;
  result.text = CDuiString(std::move(text));
  result.data.assign(p + header.textUnits * sizeof(char16_t), header.dataBytes);
  return true;
}
