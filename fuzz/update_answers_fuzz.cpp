// What the update server sends the updater: HTTP answer headers, binary reply frames and the two
// description files. The first byte picks the parser; whatever the rest holds, parsing ends
// cleanly and within its bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "updater/binary_protocol.h"
#include "updater/description_files.h"
#include "updater/patch_container.h"
#include "updater/update_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0] % 4;
  const size_t split = data[1];
  std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  switch (mode) {
    case 0: {
      HttpAnswerHeader h;
      if (ParseAnswerHeader(bytes, &h) == HeaderParse::Complete) {
        if (h.headerLength > bytes.size() || h.headerLength > kMaxAnswerHeader) abort();
        if (h.Usable() && !(h.length > 0)) abort();
        (void)h.RangeStart();
        std::string host;
        int port = 0;
        if (SplitUrl(h.location, &host, &port) && (host.empty() || port < 1 || port > 65535)) abort();
        (void)UrlPath(h.location);
      }
      break;
    }
    case 1: {
      // The reply arrives in two reads, cut where the second byte says.
      BinaryReply reply;
      size_t cut = split < bytes.size() ? split : bytes.size();
      BinaryResult r = BinaryResult::NeedMore;
      if (reply.Append(bytes.substr(0, cut))) r = reply.Parse();
      if (r == BinaryResult::NeedMore && reply.Append(bytes.substr(cut))) r = reply.Parse();
      if (reply.recv.size() > kRecvBufferSize || reply.msgData.size() > kMsgDataSize) abort();
      if (reply.framePos > reply.recv.size() + 65535) abort();
      if (r == BinaryResult::Version) {
        std::string version, digest, file;
        if (reply.msgData.size() >= kVersionPayloadFixed && !ReadVersionPayload(reply.msgData, &version, &digest, &file))
          abort();
      }
      break;
    }
    case 2: {
      NewInfo info;
      std::string text;
      ParseNewInfoBytes(bytes, &info, &text);
      break;
    }
    default: {
      VersionInfo v;
      std::string text, error;
      bool ok = ParseVersionInfoBytes(bytes, &v, &text, &error);
      if (ok && v.urlCount >= 1) {
        if (static_cast<int>(v.urls.size()) != v.urlCount || v.urlCount > kMaxPatchUrls) abort();
        if (!IsPlainFileName(v.name) || v.length < 0 || v.length > kMaxPatchLength) abort();
      }
      // What is kept of a description, and logged of the file, stays bounded.
      if (v.des.size() > kMaxDescriptionBytes || text.size() > kMaxLoggedFileBytes + 32) abort();
      break;
    }
  }
  return 0;
}
