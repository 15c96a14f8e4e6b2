// A player reads its session from standard input, written by the process that started it: any
// bytes give a session or a failure code, never a crash, and never a read past the message.
#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/encoding.h"
#include "foundation/text_convert.h"
#include "platform/proc/process.h"
#include "shell/launch_reader.h"

namespace {
// The whole input fits the pipe, so it is written before the reader starts.
constexpr size_t kMaxInput = 16 * 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int r = -1, w = -1;
  if (!CreatePipe(&r, &w)) return 0;
  WritePipe(w, data, std::min(size, kMaxInput));
  ClosePipe(w);
  PlayerLaunch launch;
  if (ReadPlayerLaunchMessage(r, nullptr, 2000, &launch) == 0) {
    // What the player makes of the texts: narrow forms, and the route list's pieces.
    const PlayerSessionBlock& b = launch.block;
    for (const std::u16string& text : {SessionText(b.deviceId), SessionText(b.host), SessionText(b.user),
                                       SessionText(b.password), SessionText(b.deviceName), SessionText(b.localAddr),
                                       SessionText(b.snapAddr), SessionText(b.hostAddr), SessionText(b.idx)})
      (void)WStringToString(text);
    for (const std::string& item : SplitString(WStringToString(launch.routeText), "#")) (void)SplitString(item, ":");
  }
  ClosePipe(r);
  return 0;
}
