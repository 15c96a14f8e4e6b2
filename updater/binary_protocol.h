// The binary version service (port 8080 of the update host by default).
//
// Requests (no length field):
//   command 1, version query:   1, 1, spid (4 bytes, least significant first), one byte per part
//                               of the local version  -> spid 1001, 1.0.0.3: 01 01 E9 03 00 00 01 00 00 03
//   command 2, server list:     2, 1, spid (4 bytes)
// Reply frames, back to back: 2 bytes not examined, E (the frame's whole length, 16-bit
// little-endian), the command byte, E - 5 bytes of data.
//   command 1 (E >= 42): result (1 = success), newest version (4 bytes), the server list's MD5
//                        (32 hex characters), optionally the per-version description file
//   command 2 (E > 5):   two bytes equal when the list is complete, then the next piece of the list
//
//   BinaryReply reply;
//   reply.Append(bytes);                        // as they arrive
//   switch (reply.Parse()) { case BinaryResult::Version: RecvMsg_1(reply.msgData) ... }
#pragma once
#include <cstdint>
#include <string>

// The command-1 request and its logged text ("1.1.233.3.0.0.1.0.0.3"); false when a part of the
// version is not a number from 0 to 255.
bool BuildVersionRequest(const uint8_t spids[4], const std::string& localVersion, std::string* bytes,
                         std::string* text);
std::string BuildServerListRequest(const uint8_t spids[4]);

constexpr size_t kRecvBufferSize = 102400;     // the reply bytes kept
constexpr size_t kMsgDataSize = 2097153;       // the payload collected from frames
constexpr size_t kVersionReplyMin = 42;        // a command-1 frame shorter than this is ignored
constexpr size_t kVersionPayloadFixed = 36;    // version and digest

enum class BinaryResult {
  NeedMore,    // no usable frame yet and a frame (or a server list) is still coming
  Version,     // a successful command-1 frame: msgData holds its payload
  ServerList,  // the server list is complete in msgData
  Failed,      // unusable: see `error`
};

struct BinaryReply {
  std::string recv;   // bytes received so far (at most kRecvBufferSize)
  size_t framePos = 0;
  std::string msgData;
  std::string error;  // why Parse failed: a log text
  bool listInProgress = false;

  // False when the bytes would pass kRecvBufferSize.
  bool Append(const std::string& bytes);
  // Examines the frames that have arrived completely since the last call.
  BinaryResult Parse();
};

// Reads a command-1 payload: the version "a.b.c.d", the digest text and the description file
// that follows it (empty when there is none). False when fewer than 36 bytes were given.
bool ReadVersionPayload(const std::string& payload, std::string* version, std::string* digest, std::string* file);
