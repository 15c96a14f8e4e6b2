// The answer to one background request, and the bytes that carry it in a WM_COPYDATA. The
// record travels as bytes of its own, so a receiver that handles it late never sees freed memory.
//
//   std::string bytes = EncodeHttpResult(result);
//   COPYDATASTRUCT cds{0, static_cast<DWORD>(bytes.size()), &bytes[0]};
//   ... the receiver: HttpResult r; if (GetCopyDataPayload(&cds, r)) ...
#pragma once
#include <cstdint>
#include <string>

#include "platform/text/dui_string.h"
#include "platform/win/messages.h"

struct HttpResult {
  uint32_t kind = 0;
  uint32_t tag = 0;
  uint32_t tag2 = 0;
  CDuiString text;   // the answer read as code page 936 up to its first zero byte; a download:
                     // the file path, "" on failure
  std::string data;  // the answer bytes as received; a download: the narrowed file path or ""
};

// A header (magic, kind, tag, tag2, text units, data bytes: six 32-bit words of this machine),
// the text's UTF-16 code units, then the data bytes.
std::string EncodeHttpResult(const HttpResult& result);
// Reads the result out of a received WM_COPYDATA; false when the descriptor is null, does not
// hold exactly one result, or the message came from another process.
bool GetCopyDataPayload(const COPYDATASTRUCT* cds, HttpResult& result);
