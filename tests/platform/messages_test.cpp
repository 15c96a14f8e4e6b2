/*
 * Exercises the window-message layer: posted and sent messages, quit, queue limits, handle
 * lifetime, cross-thread and cross-process delivery, timers, the wake hook, and the runtime files
 * each process keeps for its windows. Each test builds windows with CreateMessageWindow around a
 * lambda that records what it receives. It then drives the calling thread's queue with GetMessage,
 * PumpMessages or PumpUntil and checks the record. Cross-process cases spawn msg_peer, which
 * announces its window either by posting its handle back or by printing it on standard output.
 */
#include "platform/win/messages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc/process.h"
#include "platform/sys/runtime_dir.h"
#include "platform/sys/tick.h"

namespace {

// Runs the calling thread's loop until `done` or the deadline; false on the deadline.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
  // The deadline is fixed once: with the default 10000 ms, a loop that starts at tick 500 gives up
  // as soon as MonotonicMs passes 10500.
  uint64_t end = MonotonicMs() + ms;
  while (!done()) {
    if (MonotonicMs() > end) return false;
    // WaitMessage is given a 20 ms limit so that done() and the deadline are rechecked even when
    // nothing is queued; the inner loop then dispatches everything already waiting.
    WaitMessage(20);
    MSG m;
    while (PeekMessage(&m, true)) DispatchMessage(&m);
  }
  return true;
}

// The five posts carry wParam 0 to 4 and are dispatched in that order; the quit posted after them
// ends GetMessage only once they are drained, leaving msg holding WM_QUIT with the code 3 in
// wParam.
TEST(Messages, PostedMessagesArriveInOrderAndQuitEndsTheLoop) {
  std::vector<WPARAM> seen;
  HWND w = CreateMessageWindow([&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg == WM_USER) seen.push_back(wp);
    return 0;
  });
  ASSERT_GT(w, 0);
  for (WPARAM i = 0; i < 5; ++i) ASSERT_TRUE(PostMessage(w, WM_USER, i, 0));
  PostQuitMessage(3);
  MSG msg;
  while (GetMessage(&msg)) DispatchMessage(&msg);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(seen, (std::vector<WPARAM>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(DestroyWindow(w));
}

// WM_QUIT posted to a window ends GetMessage like PostQuitMessage does: the window procedure
// records only the WM_USER ahead of it, and the code 5 arrives in wParam.
TEST(Messages, APostedQuitEndsGetMessageWithoutReachingTheWindow) {
  std::vector<UINT> seen;
  HWND w = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    seen.push_back(msg);
    return 0;
  });
  ASSERT_TRUE(PostMessage(w, WM_USER, 0, 0));
  ASSERT_TRUE(PostMessage(w, WM_QUIT, 5, 0));
  MSG msg;
  while (GetMessage(&msg)) DispatchMessage(&msg);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(seen, std::vector<UINT>{WM_USER});
  DestroyWindow(w);
}

// After kMaxPostedMessages posts, both a window post and a thread post fail, so the limit belongs
// to the thread's queue; exactly kMaxPostedMessages arrive, so the refused post is never
// delivered.
TEST(Messages, APostToAFullQueueFailsAndIsNotQueued) {
  size_t seen = 0;
  HWND w = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) ++seen;
    return 0;
  });
  for (size_t i = 0; i < kMaxPostedMessages; ++i) ASSERT_TRUE(PostMessage(w, WM_USER, i, 0)) << i;
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  EXPECT_FALSE(PostThreadMessage(GetCurrentThreadId(), WM_USER, 0, 0));
  PumpMessages();
  EXPECT_EQ(seen, kMaxPostedMessages);
  // Once the queue is drained, posting succeeds again.
  EXPECT_TRUE(PostMessage(w, WM_USER, 0, 0));
  PumpMessages();
  DestroyWindow(w);
}

// Every handle must differ from all earlier ones, even those already destroyed; a destroyed handle
// fails both IsWindow and PostMessage.
TEST(Messages, HandlesAreNeverReusedAndDestroyedWindowsAreGone) {
  std::set<HWND> handles;
  std::vector<UINT> lastMessages;
  for (int i = 0; i < 50; ++i) {
    HWND w = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
      lastMessages.push_back(msg);
      return 0;
    });
    EXPECT_TRUE(handles.insert(w).second);
    EXPECT_TRUE(IsWindow(w));
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  }
  // Each window gets exactly WM_DESTROY then WM_NCDESTROY when destroyed, and nothing at creation,
  // so 50 windows leave 100 entries.
  EXPECT_EQ(lastMessages.size(), 100u);
  EXPECT_EQ(lastMessages[0], WM_DESTROY);
  EXPECT_EQ(lastMessages[1], WM_NCDESTROY);
}

// The worker's sends are served on the owner thread while it pumps; 21 comes back doubled as 42,
// and for WM_COPYDATA the procedure sees all three bytes, embedded zero included, and its dwData
// 77 becomes the result.
TEST(Messages, SendFromAnotherThreadRunsOnTheOwnerAndCopiesData) {
  std::thread::id ownerThread = std::this_thread::get_id(), ranOn;
  std::string received;
  HWND w = CreateMessageWindow([&](HWND, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    ranOn = std::this_thread::get_id();
    if (msg == WM_COPYDATA) {
      auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lp);
      received.assign(static_cast<char*>(cds->lpData), cds->cbData);
      return static_cast<LRESULT>(cds->dwData);
    }
    return static_cast<LRESULT>(wp * 2);
  });
  // finished is written by the worker and read by the owner's pump loop, hence atomic.
  std::atomic<int> finished{0};
  LRESULT r1 = 0, r2 = 0;
  std::thread worker([&] {
    r1 = SendMessage(w, WM_USER, 21, 0);
    std::string payload("a\0b", 3);
    COPYDATASTRUCT cds{77, 3, payload.data()};
    r2 = SendMessage(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    finished = 1;
  });
  EXPECT_TRUE(PumpUntil([&] { return finished == 1; }));
  worker.join();
  EXPECT_EQ(r1, 42);
  EXPECT_EQ(r2, 77);
  EXPECT_EQ(received, std::string("a\0b", 3));
  EXPECT_EQ(ranOn, ownerThread);
  DestroyWindow(w);
}

// The main thread sends 4 to the other thread's window; while handling it, that window sends 40
// back to mine, which answers 41.
TEST(Messages, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  HWND mine = CreateMessageWindow([](HWND, UINT, WPARAM wp, LPARAM) -> LRESULT { return static_cast<LRESULT>(wp + 1); });
  std::atomic<HWND> theirs{0};
  std::atomic<bool> stop{false};
  LRESULT nested = 0;
  std::thread other([&] {
    theirs = CreateMessageWindow([&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
      if (msg != WM_USER) return 0;
      // Inside the main thread's send, call back into the main thread.
      nested = SendMessage(mine, WM_USER, wp * 10, 0);
      return nested;
    });
    while (!stop) WaitMessage(20);
    DestroyWindow(theirs);
  });
  while (!theirs) Sleep(1);
  LRESULT r = 0;
  // The main thread must serve the nested send while it waits for its own; the 5000 ms limit turns
  // a deadlock into a failed check rather than a hang.
  EXPECT_TRUE(SendMessageTimeout(theirs, WM_USER, 4, 0, 5000, &r));  // answered, not timed out
  EXPECT_EQ(r, 41);
  stop = true;
  other.join();
  DestroyWindow(mine);
}

// The deaf thread owns a window but only sleeps, so its queue is never served; after 200 ms
// SendMessageTimeout fails and overwrites the preset 5 with 0.
TEST(Messages, SendToAThreadThatNeverPumpsTimesOut) {
  std::atomic<HWND> w{0};
  std::atomic<bool> stop{false};
  std::thread deaf([&] {
    w = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
    while (!stop) Sleep(5);
  });
  while (!w) Sleep(1);
  LRESULT r = 5;
  EXPECT_FALSE(SendMessageTimeout(w, WM_USER, 0, 0, 200, &r));
  EXPECT_EQ(r, 0);
  stop = true;
  deaf.join();
}

// A 10 ms timer with id 9 fires until the procedure kills it on the third tick; SetTimer returns
// that id.
TEST(Messages, TimersFireRepeatedlyUntilKilled) {
  int ticks = 0;
  HWND w = CreateMessageWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg == WM_TIMER && wp == 9 && ++ticks == 3) KillTimer(hwnd, 9);
    return 0;
  });
  EXPECT_EQ(SetTimer(w, 9, 10), 9u);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  // The sleep gives any further tick time to be queued, and the drain would dispatch it, so a
  // count still at 3 shows the timer stopped; a second KillTimer for id 9 then fails.
  Sleep(60);
  MSG m;
  while (PeekMessage(&m, true)) DispatchMessage(&m);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(KillTimer(w, 9));
  DestroyWindow(w);
}

// The post comes from another thread before this thread pumps at all, so the hook fires when a
// message arrives, not when it is dispatched; wakes is atomic because the hook may run on the
// posting thread.
TEST(Messages, WakeHookRunsWhenSomethingArrives) {
  std::atomic<int> wakes{0};
  HWND w = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  SetThreadWakeHook([&] { ++wakes; });
  std::thread([&] { PostMessage(w, WM_USER, 0, 0); }).join();
  EXPECT_GE(wakes.load(), 1);
  SetThreadWakeHook(nullptr);
  PumpMessages();
  DestroyWindow(w);
}

// The peer posts its handle as WM_USER + 1 and answers WM_USER + 2 with 41 by posting WM_USER + 3
// with 42. For WM_COPYDATA it sends the reversed bytes back to this window before answering, so
// this thread serves a nested send while it waits.
TEST(Messages, OtherProcessesPostAndSendIncludingNestedCopyData) {
  std::atomic<HWND> peerWnd{0};
  int posted = 0;
  std::string echoed;
  std::vector<std::pair<DWORD, bool>> senders;  // of WM_USER + 1, WM_USER + 3, WM_COPYDATA, WM_USER + 4
  HWND me = CreateMessageWindow([&](HWND, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg >= WM_USER + 1 || msg == WM_COPYDATA) senders.emplace_back(GetMessageSenderProcessId(), IsMessageFromOtherProcess());
    if (msg == WM_USER + 1) peerWnd = static_cast<HWND>(wp);
    if (msg == WM_USER + 3) posted = static_cast<int>(wp);
    if (msg == WM_COPYDATA) {
      auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lp);
      echoed.assign(static_cast<char*>(cds->lpData), cds->cbData);
      return static_cast<LRESULT>(cds->dwData);
    }
    return 0;
  });
  SpawnOptions opt;
  // The handle travels as a decimal argument, which the peer parses with strtol.
  opt.argv = {std::string(ZV_BIN_DIR) + "/../tests/msg_peer", "window", std::to_string(me)};
  ProcessPtr peer = Spawn(opt);
  ASSERT_TRUE(peer);
  ASSERT_TRUE(PumpUntil([&] { return peerWnd != 0; }));
  EXPECT_TRUE(IsWindow(peerWnd));
  // The peer's handle is known in this process and maps to the spawned peer's pid.
  EXPECT_EQ(GetWindowProcessId(peerWnd), static_cast<DWORD>(peer->Pid()));

  ASSERT_TRUE(PostMessage(peerWnd, WM_USER + 2, 41, 0));
  EXPECT_TRUE(PumpUntil([&] { return posted == 42; }));

  // A std::string built from a C string stops at the first zero, so data is "hello" and the pushed
  // zero makes it 6 bytes.
  std::string data = "hello\0world";
  data.push_back('\0');
  COPYDATASTRUCT cds{5, static_cast<DWORD>(data.size()), data.data()};
  LRESULT r = SendMessage(peerWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
  // The peer answers cbData * 1000 plus its nested send's result, dwData 5 plus one: 6 * 1000 + 6
  // = 6006.
  EXPECT_EQ(r, static_cast<LRESULT>(data.size()) * 1000 + 6);
  EXPECT_EQ(echoed, std::string(data.rbegin(), data.rend()));

  // Posting WM_COPYDATA cannot work: its bytes would not outlive the call.
  EXPECT_FALSE(PostMessage(peerWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));

  // Each message of the peer names it; one of this process names this process.
  ASSERT_TRUE(PostMessage(me, WM_USER + 4, 0, 0));
  ASSERT_TRUE(PumpUntil([&] { return senders.size() == 4; }));
  DWORD peerPid = static_cast<DWORD>(peer->Pid());
  std::vector<std::pair<DWORD, bool>> expected = {
      {peerPid, true}, {peerPid, true}, {peerPid, true}, {static_cast<DWORD>(getpid()), false}};
  EXPECT_EQ(senders, expected);
  // Outside any dispatch, the sender queries name this process.
  EXPECT_EQ(GetMessageSenderProcessId(), static_cast<DWORD>(getpid()));
  EXPECT_FALSE(IsMessageFromOtherProcess());

  PostMessage(peerWnd, WM_CLOSE, 0, 0);
  // WM_CLOSE makes the peer destroy its window and post quit code 7, which main returns as the
  // exit code.
  EXPECT_EQ(peer->Wait(10000), WaitResult::Signaled);
  int code = -1;
  EXPECT_TRUE(peer->ExitCode(&code));
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(IsWindow(peerWnd));
  EXPECT_FALSE(PostMessage(peerWnd, WM_USER, 0, 0));
  DestroyWindow(me);
}

}  // namespace

namespace {

// Runtime-folder paths: one entry per window handle and one socket endpoint per process id.
std::string HandleLink(HWND h) { return RuntimeDir() + "/w" + std::to_string(h); }
std::string Endpoint(pid_t pid) { return RuntimeDir() + "/p" + std::to_string(pid) + ".sock"; }
// lstat rather than stat, so an entry counts even when it is a link whose target is gone.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// With the counter rewritten to a's number, creation must still skip the handle of a live window;
// with the counter removed, c must differ from both a and b.
TEST(Messages, HandlesStayUniqueWhileTheirWindowLivesWhenTheCounterIsLost) {
  HWND a = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  ASSERT_GT(a, 0);
  // A cleaner removed the counter and numbering starts again; here it restarts at a's number.
  std::string counter = RuntimeDir() + "/handles";
  ASSERT_EQ(unlink(counter.c_str()), 0);
  {
    std::ofstream f(counter, std::ios::binary);
    // Written as 4 raw bytes in this machine's byte order.
    uint32_t v = static_cast<uint32_t>(a);
    f.write(reinterpret_cast<const char*>(&v), sizeof(v));
  }
  HWND b = CreateMessageWindow([](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT { return msg == WM_USER ? 5 : 0; });
  EXPECT_NE(b, a);
  EXPECT_GT(b, 0);
  EXPECT_EQ(SendMessage(b, WM_USER, 0, 0), 5);
  ASSERT_EQ(unlink(counter.c_str()), 0);
  HWND c = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  for (HWND h : {a, b, c}) DestroyWindow(h);
}

// A peer window process: its handle (read from its output) and the process.
struct EchoPeer {
  ProcessPtr process;
  HWND hwnd = 0;

  // Reads the printed handle one byte at a time up to the newline, waiting at most 10000 ms per
  // byte and stopping if the process ends or a read fails; an empty line leaves hwnd 0.
  EchoPeer() {
    int r, w;
    if (!CreatePipe(&r, &w)) return;
    SpawnOptions opt;
    opt.argv = {std::string(ZV_BIN_DIR) + "/../tests/msg_peer", "echo"};
    opt.fds = {{1, w}};
    process = Spawn(opt);
    // The child keeps its own copy of the write end; closing this one lets a read reach end of
    // input once the child exits.
    ClosePipe(w);
    std::string line;
    char c;
    while (process && WaitPipeOrProcess(r, nullptr, 10000) == PipeWait::Readable && ReadPipe(r, &c, 1) == 1 && c != '\n')
      line += c;
    ClosePipe(r);
    hwnd = strtol(line.c_str(), nullptr, 10);
  }
};

// A peer ended by WM_CLOSE removes its endpoint and handle link itself; a terminated one cannot,
// so the next process to start its endpoint sweeps them.
TEST(Messages, AProcessRemovesItsFilesWhenItEndsAndOthersSweepThoseOfKilledOnes) {
  EchoPeer first;
  ASSERT_GT(first.hwnd, 0);
  pid_t pid = first.process->Pid();
  EXPECT_TRUE(Exists(Endpoint(pid)));
  EXPECT_TRUE(Exists(HandleLink(first.hwnd)));
  ASSERT_TRUE(PostMessage(first.hwnd, WM_CLOSE, 0, 0));
  ASSERT_EQ(first.process->Wait(10000), WaitResult::Signaled);
  EXPECT_FALSE(Exists(Endpoint(pid)));
  EXPECT_FALSE(Exists(HandleLink(first.hwnd)));

  EchoPeer killed;
  ASSERT_GT(killed.hwnd, 0);
  pid_t killedPid = killed.process->Pid();
  ASSERT_TRUE(killed.process->Terminate());
  ASSERT_EQ(killed.process->Wait(10000), WaitResult::Signaled);
  // The killed peer's window already reads as gone, before any sweep.
  EXPECT_FALSE(IsWindow(killed.hwnd));
  // The next process to start its endpoint removes what the killed one left.
  EchoPeer next;
  ASSERT_GT(next.hwnd, 0);
  EXPECT_FALSE(Exists(Endpoint(killedPid)));
  EXPECT_FALSE(Exists(HandleLink(killed.hwnd)));
  PostMessage(next.hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(next.process->Wait(10000), WaitResult::Signaled);
}

}  // namespace
