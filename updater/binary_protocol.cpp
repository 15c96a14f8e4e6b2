/*
 * Builds the two request kinds and cuts the version service's reply stream into frames.
 * BinaryReply keeps every byte it has received and a read position (framePos), so Parse can be
 * called after each Append and resumes at the first frame it has not yet examined. Payloads gather
 * in msgData.
 */
#include "updater/binary_protocol.h"

#include <cmath>
#include <vector>

#include "updater/update_http.h"

bool BuildVersionRequest(const uint8_t spids[4], const std::string& localVersion, std::string* bytes,
                         std::string* text) {
  std::string t = "1.1";
  for (int i = 0; i < 4; ++i) t += "." + std::to_string(spids[i]);
  t += "." + localVersion;
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t dot = t.find('.', start);
    std::string part = t.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // A part without any digit fails the whole request; an empty part, as in "1..2", is one. Other
    // parts are rounded to the nearest integer.
    if (part.find_first_of("0123456789") == std::string::npos) return false;
    double v = std::nearbyint(LeadingDouble(part));
    if (v < 0 || v > 255) return false;
    out += static_cast<char>(static_cast<uint8_t>(v));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  *bytes = out;
  *text = t;
  return true;
}

std::string BuildServerListRequest(const uint8_t spids[4]) {
  std::string out = {2, 1};
  for (int i = 0; i < 4; ++i) out += static_cast<char>(spids[i]);
  return out;
}

bool BinaryReply::Append(const std::string& bytes) {
  if (recv.size() + bytes.size() > kRecvBufferSize) return false;
  recv += bytes;
  return true;
}

BinaryResult BinaryReply::Parse() {
  auto byte = [this](size_t i) { return static_cast<uint8_t>(recv[i]); };
  bool anyFailure = false;
  while (framePos + 4 <= recv.size()) {
    // E is read little-endian from offsets 2 and 3. A zero length would never move framePos
    // forward, so it fails.
    size_t e = byte(framePos + 2) + 256u * byte(framePos + 3);
    if (e == 0) {
      error = "错误，指令长度为0";
      return BinaryResult::Failed;
    }
    if (framePos + e > recv.size()) return BinaryResult::NeedMore;  // the frame is still coming
    if (e > 5) {
      uint8_t command = byte(framePos + 4);
      // A successful command-1 frame ends the scan at once. Its result byte is skipped, and the 36
      // fixed bytes plus any file go to msgData. Later frames wait for the next call.
      if (command == 1 && e >= kVersionReplyMin) {
        if (byte(framePos + 5) == 1) {
          if (msgData.size() + (e - 6) > kMsgDataSize) {
            error = "错误，消息内容过长";
            return BinaryResult::Failed;
          }
          msgData.append(recv, framePos + 6, e - 6);
          framePos += e;
          return BinaryResult::Version;
        }
        // A failed result is kept in error, but the scan goes on. Failed is returned only after
        // the last complete frame.
        error = "错误，指令1 返回 失败";
        anyFailure = true;
      } else if (command == 2 && e >= 7) {  // a list frame carries its index and count
        if (msgData.size() + (e - 7) > kMsgDataSize) {
          error = "错误，消息内容过长";
          return BinaryResult::Failed;
        }
        msgData.append(recv, framePos + 7, e - 7);
        listInProgress = true;
        // Bytes 5 and 6 are the piece's index and the count; when they are equal, this piece is
        // the list's last.
        if (byte(framePos + 5) == byte(framePos + 6)) {
          framePos += e;
          listInProgress = false;
          return BinaryResult::ServerList;
        }
      }
    }
    framePos += e;
  }
  if (anyFailure) return BinaryResult::Failed;
  // Either a partial header is left or the list is unfinished, so the caller should wait for more
  // bytes.
  if (framePos < recv.size() || listInProgress) return BinaryResult::NeedMore;
  if (error.empty()) error = "错误，没有可用的指令";
  return BinaryResult::Failed;
}

bool ReadVersionPayload(const std::string& payload, std::string* version, std::string* digest, std::string* file) {
  if (payload.size() < kVersionPayloadFixed) return false;
  std::string v;
  for (int i = 0; i < 4; ++i) v += (i ? "." : "") + std::to_string(static_cast<uint8_t>(payload[i]));
  *version = v;
  *digest = payload.substr(4, 32);
  *file = payload.substr(kVersionPayloadFixed);
  return true;
}
