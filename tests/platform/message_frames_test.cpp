// The frames between processes: their exact bytes, what the reader refuses, and what a hostile
// process of the same user gets when it writes frames to this process's socket itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/tick.h"
#include "platform/win/message_frame.h"
#include "platform/win/messages.h"
#include "tests/platform/raw_connection.h"

namespace {

using msgframe::Frame;
using Status = msgframe::FrameReader::Status;

// Reads pairs of hex digits and skips spaces, so "2A00 01" gives {0x2A, 0x00, 0x01}. A lone
// trailing digit is dropped because i + 1 must stay below the size.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

Frame Make(uint32_t kind, HWND hwnd, UINT msg, WPARAM w = 0, LPARAM l = 0) {
  Frame f;
  f.kind = kind;
  f.hwnd = hwnd;
  f.msg = msg;
  f.wParam = w;
  f.lParam = l;
  return f;
}

// Only dataLen is set. Wire appends the data bytes themselves when a test needs them on the wire.
Frame CopyData(HWND hwnd, uint32_t len) {
  Frame f = Make(msgframe::kSend, hwnd, WM_COPYDATA);
  f.hasCopy = true;
  f.dataLen = len;
  return f;
}

// Fields are little-endian. In the post, msg 0x70E appears as 0E070000, lParam -1 as eight FF
// bytes, and deadline 0x0102030405060708 as 0807060504030201. A reply is an 8-byte result followed
// by a 4-byte delivered flag and 4 zero bytes.
TEST(MessageFrame, HeaderAndReplyBytes) {
  Frame post = Make(msgframe::kPost, 0x102, 0x70E, 0x1234, -1);
  post.deadline = 0x0102030405060708ull;
  Frame copy = CopyData(0x7FFFFFFF, 3);
  copy.wParam = 0x104;
  copy.copyTag = 0xAABB;
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* expected;
  } rows[] = {
      {"post", msgframe::EncodeHeader(post),
       "565A4D32 01000000 0201000000000000 0E070000 00000000 3412000000000000 FFFFFFFFFFFFFFFF "
       "0000000000000000 00000000 00000000 0807060504030201"},
      {"copy data", msgframe::EncodeHeader(copy),
       "565A4D32 02000000 FFFFFF7F00000000 4A000000 01000000 0401000000000000 0000000000000000 "
       "BBAA000000000000 03000000 00000000 0000000000000000"},
      {"reply delivered", msgframe::EncodeReply(42, true), "2A00000000000000 01000000 00000000"},
      {"reply refused", msgframe::EncodeReply(-1, false), "FFFFFFFFFFFFFFFF 00000000 00000000"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.bytes, Hex(r.expected)) << r.name;

  Frame back;
  ASSERT_TRUE(msgframe::DecodeHeader(msgframe::EncodeHeader(post).data(), &back));
  EXPECT_EQ(back.kind, msgframe::kPost);
  EXPECT_EQ(back.hwnd, 0x102);
  EXPECT_EQ(back.msg, 0x70Eu);
  EXPECT_EQ(back.wParam, 0x1234u);
  EXPECT_EQ(back.lParam, -1);
  EXPECT_EQ(back.deadline, 0x0102030405060708ull);
  LRESULT result = 0;
  bool ok = false;
  // Eight bytes FE FF … FF, read little-endian, make -2 in two's complement.
  msgframe::DecodeReply(Hex("FEFFFFFFFFFFFFFF 01000000 00000000").data(), &result, &ok);
  EXPECT_EQ(result, -2);
  EXPECT_TRUE(ok);
}

TEST(MessageFrame, HeadersAnotherProcessMayNotSend) {
  struct Row {
    const char* name;
    Frame frame;
    std::function<void(std::vector<uint8_t>&)> spoil;  // applied to the encoded header
    bool accepted;
  } rows[] = {
      {"a post", Make(msgframe::kPost, 0x100, WM_USER), nullptr, true},
      {"a window query", Make(msgframe::kIsWindow, 0x100, WM_NULL), nullptr, true},
      {"copy data with its bytes", CopyData(0x100, 10), nullptr, true},
      {"copy data of no bytes", CopyData(0x100, 0), nullptr, true},
      {"another magic", Make(msgframe::kPost, 0x100, WM_USER), [](auto& b) { b[3] = '1'; }, false},
      {"kind 0", Make(0, 0x100, WM_USER), nullptr, false},
      {"kind 4", Make(4, 0x100, WM_USER), nullptr, false},
      {"an unknown flag", Make(msgframe::kPost, 0x100, WM_USER), [](auto& b) { b[20] = 2; }, false},
      {"reserved bytes set", Make(msgframe::kPost, 0x100, WM_USER), [](auto& b) { b[52] = 1; }, false},
      {"window 0", Make(msgframe::kPost, 0, WM_USER), nullptr, false},
      {"a negative window", Make(msgframe::kPost, -5, WM_USER), nullptr, false},
      {"a window past 32 bits", Make(msgframe::kPost, 0x80000000L, WM_USER), nullptr, false},
      {"copy data without its bytes", Make(msgframe::kSend, 0x100, WM_COPYDATA, 0, 0x41414141), nullptr, false},
      {"copy data posted", CopyData(0x100, 4), [](auto& b) { b[4] = msgframe::kPost; }, false},
      {"copied bytes on another message", CopyData(0x100, 4), [](auto& b) { b[16] = 0x00; b[17] = 0x04; }, false},
      {"bytes without the copy flag", CopyData(0x100, 4), [](auto& b) { b[20] = 0; }, false},
      {"more bytes than a copy may hold", CopyData(0x100, msgframe::kMaxCopyBytes + 1), nullptr, false},
  };
  // Each row is encoded, changed by its spoil function if it has one, then checked twice: once by
  // DecodeHeader and once by a fresh FrameReader given the whole header.
  for (Row& r : rows) {
    std::vector<uint8_t> b = msgframe::EncodeHeader(r.frame);
    if (r.spoil) r.spoil(b);
    Frame f;
    EXPECT_EQ(msgframe::DecodeHeader(b.data(), &f), r.accepted) << r.name;
    msgframe::FrameReader reader;
    Status s = reader.Feed(b.data(), b.size());
    // An accepted header that announces data stops at HeaderDone to wait for those bytes. One
    // announcing none is Complete at once, as with "copy data of no bytes".
    Status expected = !r.accepted ? Status::Bad : r.frame.dataLen ? Status::HeaderDone : Status::Complete;
    EXPECT_EQ(s, expected) << r.name;
  }
}

TEST(MessageFrame, TheReaderAssemblesPiecesAndTakesNoMoreThanTheFrame) {
  Frame f = CopyData(0x100, 5);
  f.copyTag = 9;
  std::vector<uint8_t> wire = msgframe::EncodeHeader(f);
  for (uint8_t c : {'h', 'e', 'l', 'l', 'o'}) wire.push_back(c);
  msgframe::FrameReader reader;
  int headerDone = 0;
  for (size_t i = 0; i < wire.size(); ++i) {
    // Feeding one byte at a time, Wanted counts down the header bytes and then the 5 data bytes.
    // At i == kHeaderSize it is 5, and it reaches 1 before the last byte.
    ASSERT_EQ(reader.Wanted(), i < msgframe::kHeaderSize ? msgframe::kHeaderSize - i : wire.size() - i);
    Status s = reader.Feed(&wire[i], 1);
    if (s == Status::HeaderDone) ++headerDone;
    EXPECT_EQ(s == Status::Complete, i + 1 == wire.size());
  }
  EXPECT_EQ(headerDone, 1);
  EXPECT_EQ(reader.Wanted(), 0u);
  EXPECT_EQ(std::string(reader.frame().data.begin(), reader.frame().data.end()), "hello");
  EXPECT_EQ(reader.frame().copyTag, 9u);

  msgframe::FrameReader greedy;
  // This is the header plus one data byte in a single Feed, one byte more than the kHeaderSize the
  // reader first wants. The reader refuses the chunk even though that byte belongs to the frame.
  std::vector<uint8_t> longer(wire.begin(), wire.begin() + msgframe::kHeaderSize + 1);
  EXPECT_EQ(greedy.Feed(longer.data(), longer.size()), Status::Bad);
}

// ---- Frames written to this process's own socket, as a hostile process would ---------------------

using Raw = zvtest::RawConnection;

// Appends dataBytes of filler 0x5A after the header. The count may differ from the header's
// dataLen, which lets a test build frames that are short or don't match their header.
std::vector<uint8_t> Wire(const Frame& f, size_t dataBytes = 0) {
  std::vector<uint8_t> b = msgframe::EncodeHeader(f);
  b.resize(b.size() + dataBytes, 0x5A);
  return b;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t n) {
  b.resize(n);
  return b;
}

// Delivers what the calling thread has until `done`; false after 10 s (a hang).
bool PumpUntil(const std::function<bool()>& done) {
  // done is checked before every wait. Each pass waits up to 20 ms for a message, then dispatches
  // everything queued.
  for (uint64_t end = MonotonicMs() + 10000; !done();) {
    if (MonotonicMs() > end) return false;
    WaitMessage(20);
    MSG m;
    while (PeekMessage(&m, true)) DispatchMessage(&m);
  }
  return true;
}

struct Seen {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  DWORD sender;
  bool remote;
};

// A window that records what reaches its procedure.
struct Recorder {
  std::vector<Seen> seen;
  // WM_DESTROY and WM_NCDESTROY are never recorded, whatever their source.
  HWND hwnd = CreateMessageWindow([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg != WM_DESTROY && msg != WM_NCDESTROY)
      seen.push_back({msg, w, l, GetMessageSenderProcessId(), IsMessageFromOtherProcess()});
    return 0;
  });
  ~Recorder() { DestroyWindow(hwnd); }
  bool Has(UINT msg) const {
    for (const Seen& s : seen)
      if (s.msg == msg) return true;
    return false;
  }
};

TEST(HostileFrames, AreRefusedAndNothingOfThemArrives) {
  Recorder w;
  ASSERT_GT(w.hwnd, 0);
  // 0x464 is registered as a message for this process only. The rows carrying it from a connection
  // expect answer 0.
  RegisterInProcessMessage(0x464);
  Frame late = Make(msgframe::kPost, w.hwnd, WM_USER + 1);
  // The deadline is one millisecond in the past, so the post has already expired when it is read.
  late.deadline = MonotonicMs() - 1;
  Frame copyPosted = CopyData(w.hwnd, 4);
  copyPosted.kind = msgframe::kPost;
  Frame copyOnOther = CopyData(w.hwnd, 4);
  copyOnOther.msg = WM_USER + 2;
  Frame copyNoData = Make(msgframe::kSend, w.hwnd, WM_COPYDATA, 0, 0x41414141);
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    bool endWriting;
    int answer;  // what Raw::Answer gives
  } rows[] = {
      {"copy data without its bytes", Wire(copyNoData), false, -1},
      {"copy data posted", Wire(copyPosted, 4), false, -1},
      {"copied bytes on another message", Wire(copyOnOther, 4), false, -1},
      {"fewer bytes than announced", Wire(CopyData(w.hwnd, 100), 10), true, -1},
      {"more bytes than a copy may hold", Wire(CopyData(w.hwnd, msgframe::kMaxCopyBytes + 1)), false, -1},
      {"a header cut short", Cut(Wire(Make(msgframe::kPost, w.hwnd, WM_USER + 3)), 30), true, -1},
      {"a message that carries a pointer", Wire(Make(msgframe::kPost, w.hwnd, 0x464, 1, 0x1000)), false, 0},
      {"the same, sent", Wire(Make(msgframe::kSend, w.hwnd, 0x464, 1, 0x1000)), false, 0},
      {"a creation record", Wire(Make(msgframe::kPost, w.hwnd, WM_CREATE, 0, 0x1000)), false, 0},
      {"a destroy notification", Wire(Make(msgframe::kPost, w.hwnd, WM_DESTROY)), false, 0},
      {"the last notification, sent", Wire(Make(msgframe::kSend, w.hwnd, WM_NCDESTROY)), false, 0},
      {"a window that does not exist", Wire(Make(msgframe::kPost, 0x7FFFFFF1, WM_USER + 4)), false, 0},
      {"a post its sender gave up on", Wire(late), false, 0},
  };
  // The rows expecting -1 are malformed frames. The rows expecting 0 are well-formed, and the size
  // check below shows none of the recorded kinds reached the window.
  for (Row& r : rows) {
    Raw c;
    ASSERT_TRUE(c.connected());
    c.Write(r.bytes);
    // Closing the write side lets the receiver see end of stream on a frame that is short, instead
    // of waiting for bytes that never come.
    if (r.endWriting) c.EndWriting();
    EXPECT_EQ(c.Answer(), r.answer) << r.name;
  }
  // Everything above was decided before this post was read; only it arrives.
  Raw ok;
  ASSERT_TRUE(ok.Write(Wire(Make(msgframe::kPost, w.hwnd, WM_USER + 9, 7, 8))));
  EXPECT_EQ(ok.Answer(), 1);
  ASSERT_TRUE(PumpUntil([&] { return w.Has(WM_USER + 9); }));
  ASSERT_EQ(w.seen.size(), 1u);
  EXPECT_EQ(w.seen[0].wParam, 7u);
  EXPECT_EQ(w.seen[0].lParam, 8);
  // remote is true and sender is this test's own pid, because the raw connection is opened from
  // the same process.
  EXPECT_TRUE(w.seen[0].remote);
  EXPECT_EQ(w.seen[0].sender, static_cast<DWORD>(getpid()));
}

std::atomic<int> g_planted{0};
void Planted(HWND, UINT, UINT_PTR, DWORD) { ++g_planted; }

TEST(HostileFrames, ATimerMessageCallsOnlyTheThreadsOwnTimerProcedure) {
  Recorder w;
  // lParam carries a procedure address. The frame from the connection reaches the window with
  // lParam 0, as checked below.
  LPARAM planted = reinterpret_cast<LPARAM>(&Planted);
  // A timer of this thread with that procedure, far from due.
  ASSERT_EQ(SetTimer(w.hwnd, 9, 3600 * 1000, Planted), 9u);
  Raw c;
  ASSERT_TRUE(c.Write(Wire(Make(msgframe::kPost, w.hwnd, WM_TIMER, 9, planted))));
  EXPECT_EQ(c.Answer(), 1);
  ASSERT_TRUE(PumpUntil([&] { return w.Has(WM_TIMER); }));
  EXPECT_EQ(g_planted, 0);
  EXPECT_EQ(w.seen.back().lParam, 0);

  // Inside the process: a procedure the thread never set is not called either...
  ASSERT_TRUE(PostMessage(w.hwnd, WM_TIMER, 8, planted));
  ASSERT_TRUE(PumpUntil([&] { return w.seen.back().wParam == 8; }));
  EXPECT_EQ(g_planted, 0);
  // ...while the thread's own timer calls its procedure.
  ASSERT_TRUE(PostMessage(w.hwnd, WM_TIMER, 9, planted));
  ASSERT_TRUE(PumpUntil([&] { return g_planted == 1; }));
  KillTimer(w.hwnd, 9);
}

// True when nothing came back on any of the connections: the receiver still waits for their
// frames.
bool AllWaiting(std::vector<std::unique_ptr<Raw>>& conns) {
  // Ready(0) polls without waiting.
  for (auto& c : conns)
    if (c->Ready(0)) return false;
  return true;
}

TEST(HostileFrames, ASlowOrSilentSenderHoldsUpNoOtherPost) {
  Recorder w;
  std::vector<uint8_t> post = Wire(Make(msgframe::kPost, w.hwnd, WM_USER + 11));
  bool servedMeanwhile = false;
  // The receiver drops a frame that is not complete in time; on a machine so slow that this
  // happens before the post is answered, the attempt says nothing and is made again.
  for (int attempt = 0; attempt < 5 && !servedMeanwhile; ++attempt) {
    std::vector<std::unique_ptr<Raw>> slow;
    // Only slow[0] sends anything, and only one byte. The other ten connect and stay silent.
    for (int i = 0; i < 11; ++i) slow.push_back(std::make_unique<Raw>());
    ASSERT_TRUE(slow[0]->Write(std::vector<uint8_t>(post.begin(), post.begin() + 1)));  // a trickle
    uint64_t start = MonotonicMs();
    Raw legit;
    ASSERT_TRUE(legit.Write(post));
    int answer = legit.Answer();
    uint64_t took = MonotonicMs() - start;
    // If a slow connection already has an answer, the receiver dropped it before the post
    // finished, so the attempt proves nothing and is repeated.
    if (!AllWaiting(slow)) continue;
    servedMeanwhile = true;
    EXPECT_EQ(answer, 1);
    // The time is recorded for reports only; nothing checks it.
    RecordProperty("post_ms_beside_11_slow_senders", std::to_string(took));
  }
  EXPECT_TRUE(servedMeanwhile);
  EXPECT_TRUE(PumpUntil([&] { return w.Has(WM_USER + 11); }));
}

// The second field of /proc/self/statm is the resident page count. Multiplying by the page size
// gives bytes.
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST(HostileFrames, SendsToABusyWindowAreBoundedAndPostsStillPass) {
  int handled = 0;
  HWND w = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
    // Counts only copies of exactly 1 MiB, which is the size every frame in this test carries.
    if (msg == WM_COPYDATA && reinterpret_cast<COPYDATASTRUCT*>(l)->cbData == (1u << 20)) ++handled;
    return 0;
  });
  // This thread is the busy one: it handles nothing until the end, but learns of each send that
  // the receiver queues for it.
  std::atomic<size_t> queued{0};
  SetThreadWakeHook([&] { ++queued; });
  std::vector<uint8_t> frame = Wire(CopyData(w, 1u << 20), 1u << 20);
  size_t before = ResidentBytes();
  std::vector<std::unique_ptr<Raw>> waiting;
  int refused = 0;
  for (int i = 0; i < 100; ++i) {
    auto c = std::make_unique<Raw>();
    ASSERT_TRUE(c->connected());
    size_t queuedBefore = queued;
    c->Write(frame);  // fails part-way when refused
    uint64_t end = MonotonicMs() + 10000;
    // Spins until the hook reports this send as queued, the connection gets an answer, or 10 s
    // pass. Each Ready(10) waits up to 10 ms.
    while (queued == queuedBefore && !c->Ready(10) && MonotonicMs() < end) {
    }
    if (queued > queuedBefore) {
      waiting.push_back(std::move(c));
    } else {
      EXPECT_EQ(c->Answer(), 0) << i;
      ++refused;
    }
  }
  EXPECT_GE(waiting.size(), 1u);
  // Each waiting send holds 1 MiB, so shifting the count left by 20 gives the bytes held. The
  // count must stay within both the send limit and the byte limit.
  EXPECT_LE(waiting.size(), kMaxWaitingRemoteSends);
  EXPECT_LE(waiting.size() << 20, kMaxWaitingRemoteBytes);
  EXPECT_EQ(refused + waiting.size(), 100u);
  // min keeps the subtraction from wrapping when resident memory has shrunk. With before at 50 MiB
  // and now at 48 MiB, grown is 0.
  size_t grown = ResidentBytes() - std::min(before, ResidentBytes());
  RecordProperty("resident_growth_mb", std::to_string(grown >> 20));
#ifndef __SANITIZE_THREAD__  // its shadow memory grows with every byte the program touches
  // 32 MiB is allowed above the byte limit for growth that is not held data.
  EXPECT_LT(grown, kMaxWaitingRemoteBytes + (32u << 20));
#endif

  // While the sends sit queued and unhandled, a post is still answered 1.
  Raw post;
  ASSERT_TRUE(post.Write(Wire(Make(msgframe::kPost, w, WM_USER + 12))));
  EXPECT_EQ(post.Answer(), 1);

  SetThreadWakeHook(nullptr);
  // With the hook removed, pumping handles every queued send. Only then does each waiting
  // connection get its answer of 1.
  ASSERT_TRUE(PumpUntil([&] { return handled == static_cast<int>(waiting.size()); }));
  for (auto& c : waiting) EXPECT_EQ(c->Answer(), 1);
  DestroyWindow(w);
}

}  // namespace
