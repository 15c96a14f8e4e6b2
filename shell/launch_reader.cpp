/*
 * Reads the player's launch message from a pipe in two stages: a fixed header, whose session block
 * is followed by a little-endian 32-bit count of UTF-16 route units, and then that many units. It
 * waits on the pipe and the parent process in slices of at most 200 ms, so both the overall time
 * limit and the parent's exit are noticed while it waits. When the whole message has arrived, it
 * decodes the session block and keeps the route text up to its first NUL.
 */
#include "shell/launch_reader.h"

#include <algorithm>
#include <vector>

#include "foundation/write_log.h"
#include "platform/sys/tick.h"

int ReadPlayerLaunchMessage(int fd, Process* parent, int limitMs, PlayerLaunch* out) {
  uint64_t start = MonotonicMs();
  WriteLog("开始解析参数");
  std::vector<uint8_t> message(kLaunchHeaderSize);
  size_t expected = kLaunchHeaderSize;
  size_t received = 0;
  bool headerDone = false;
  while (received < expected) {
    uint64_t elapsed = MonotonicMs() - start;
    // Without a parent to wait on, every wait counts as failed, which ends as a parent gone.
    if (elapsed > static_cast<uint64_t>(limitMs)) return parent ? kLaunchTimedOut : kLaunchParentGone;
    // The slice is the time left plus one, capped at 200 ms. For example, with a limit of 5000 and
    // 4950 ms elapsed the slice is 51. The +1 keeps the slice at least 1 ms when elapsed equals
    // the limit exactly.
    int slice = static_cast<int>(std::min<uint64_t>(200, limitMs - elapsed + 1));
    PipeWait w = WaitPipeOrProcess(fd, parent, slice);
    if (w == PipeWait::Timeout) continue;
    if (w == PipeWait::ProcessEnded) return kLaunchParentGone;
    if (w == PipeWait::Failed) return kLaunchReadFailed;

    // Reads at most 4096 bytes and never more than the message still needs, so any bytes after the
    // message stay in the pipe.
    size_t want = std::min<size_t>(4096, expected - received);
    long n = ReadPipe(fd, message.data() + received, want);
    if (n < 0) return kLaunchReadFailed;
    if (n == 0) {
      // End of file: the parent ended (or cannot be watched), or it gave up on us.
      if (!parent || parent->Wait(200) != WaitResult::Timeout) return kLaunchParentGone;
      return kLaunchReadFailed;
    }
    received += static_cast<size_t>(n);
    if (!headerDone && received >= kLaunchHeaderSize) {
      headerDone = true;
      const uint8_t* h = message.data() + kSessionBlockSize;
      // Little-endian count from the four bytes after the session block. For example, bytes 05 00
      // 00 00 give 5 units, so 10 more bytes are needed.
      uint32_t units = h[0] | (h[1] << 8) | (h[2] << 16) | (static_cast<uint32_t>(h[3]) << 24);
      // The count is bounded before the buffer grows.
      if (units > kMaxRouteUnits) return kLaunchReadFailed;
      expected = kLaunchHeaderSize + 2 * static_cast<size_t>(units);
      // Since reads never pass the header size, exactly the header has arrived at this point. With
      // zero units, expected stays equal to received and the loop ends.
      message.resize(expected, 0);
    }
  }
  DecodeSessionBlock(message.data(), kSessionBlockSize, &out->block);
  out->routeText.clear();
  // Each unit is taken as a little-endian byte pair, and a NUL ends the text early.
  for (size_t i = kLaunchHeaderSize; i + 1 < message.size(); i += 2) {
    char16_t c = static_cast<char16_t>(message[i] | (message[i + 1] << 8));
    if (c == u'\0') break;
    out->routeText += c;
  }
  return 0;
}
