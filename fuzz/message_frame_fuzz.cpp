// What another process writes to a process's message socket: any bytes, cut into the pieces in
// which the socket may deliver them, read by the frame reader. A frame it completes must be one
// the layer may take from another process.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/win/message_frame.h"
#include "platform/win/messages.h"

using msgframe::FrameReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes without the piece sizes, to compare a decoded header with.
  std::vector<uint8_t> stream;
  FrameReader reader;
  FrameReader::Status status = FrameReader::Status::More;
  int headersDone = 0;
  size_t pos = 0;
  // Each piece is a size byte and up to that many bytes of the stream.
  while (pos < size && reader.Wanted() > 0) {
    size_t piece = 1 + data[pos++] % 97;
    size_t n = piece < size - pos ? piece : size - pos;
    if (n > reader.Wanted()) n = reader.Wanted();
    status = reader.Feed(data + pos, n);
    stream.insert(stream.end(), data + pos, data + pos + n);
    pos += n;
    if (status == FrameReader::Status::HeaderDone) ++headersDone;
    if (status == FrameReader::Status::Bad || status == FrameReader::Status::Complete) break;
  }
  if (headersDone > 1) abort();
  if (status != FrameReader::Status::Complete) return 0;
  const msgframe::Frame& f = reader.frame();
  if (stream.size() != msgframe::kHeaderSize + f.dataLen || f.data.size() != f.dataLen) abort();
  if (f.hasCopy != (f.msg == WM_COPYDATA && f.kind == msgframe::kSend)) abort();
  if (f.dataLen > msgframe::kMaxCopyBytes || f.hwnd <= 0 || f.hwnd > 0x7FFFFFFF) abort();
  if ((f.dataLen > 0) != (headersDone == 1)) abort();
  if (msgframe::EncodeHeader(f) != std::vector<uint8_t>(stream.begin(), stream.begin() + msgframe::kHeaderSize)) abort();
  if (!std::equal(f.data.begin(), f.data.end(), stream.begin() + msgframe::kHeaderSize)) abort();
  return 0;
}
