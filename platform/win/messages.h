// Windows and messages: handles, per-thread message queues, posted and sent messages, timers and
// WM_COPYDATA, within a process and across processes of the same user.
//
// A window is a handle plus a procedure owned by the thread that created it; that thread must
// run a message loop (GetMessage/DispatchMessage) for posted messages, sends from other threads
// and timers to be delivered. A handle names its owning process, so PostMessage and SendMessage
// reach a window of another process through that process's local socket in the per-user runtime
// folder (mode 0700; a sender of another user is refused).
//
// A message from another process carries numbers, never a pointer: WM_COPYDATA arrives only by
// send and with its bytes (the receiver gets its own descriptor), a WM_TIMER arrives with lParam
// 0 and calls no procedure, and WM_CREATE, WM_DESTROY, WM_NCDESTROY and the messages marked with
// RegisterInProcessMessage are refused. The receiver knows the sending process, so a window can
// take a message only from a process it knows:
//   case WM_PLAYER_REGISTER:
//     if (IsMessageFromOtherProcess() && !IsOwnPlayer(GetMessageSenderProcessId())) return 0;
// Each process takes what others send within bounds: a frame must be complete within
// kFrameDeadlineMs, and waiting sends, their copied bytes and posted messages are limited; what
// exceeds a bound is refused, and the sender's call fails. A post that reports success has been
// queued.
//
// Handles come from a counter shared by the user's processes; a number whose window still lives
// is passed over, also when the counter starts again. A process removes its socket and handle
// links when it ends normally; those of a killed process go when the next one starts its socket.
#pragma once
#include <cstddef>
#include <functional>
#include "platform/win/types.h"

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_USER = 0x0400;

struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  void* lpData;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  DWORD senderPid;  // the process that posted it when that was another one; 0 for this process
};

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// How long a SendMessage waits for the receiver before it gives up and returns 0.
constexpr UINT kDefaultSendTimeoutMs = 10000;
// How long a PostMessage to another process may take before it fails (not queued).
constexpr UINT kPostTimeoutMs = 2000;
// What a process takes from the others: a frame's whole bytes arrive within this time of its
// connection; sends wait for their window's thread with at most this many connections and copied
// bytes; a thread's queue holds at most this many posted messages.
constexpr UINT kFrameDeadlineMs = 2000;
constexpr size_t kMaxWaitingRemoteSends = 32;
constexpr size_t kMaxWaitingRemoteBytes = 32u << 20;
constexpr size_t kMaxPostedMessages = 10000;

// Removes this process's socket and handle links now, as its normal end does; for an end through
// _exit (the display lost), after which no other process reaches its windows.
void RemoveOwnMessageFiles();

// Creates a window owned by the calling thread. Returns 0 when no handle can be allocated.
HWND CreateMessageWindow(WindowProc proc);
// Replaces the procedure of a window of this process (the toolkit attaches its own late).
BOOL SetWindowProc(HWND hwnd, WindowProc proc);
// Delivers WM_DESTROY and WM_NCDESTROY, then frees the handle for good. Owner thread only.
BOOL DestroyWindow(HWND hwnd);
// True while the window exists, in this or another process.
BOOL IsWindow(HWND hwnd);
// The process that owns a window, 0 when there is none.
DWORD GetWindowProcessId(HWND hwnd);
// True when the window belongs to this process.
bool IsLocalWindow(HWND hwnd);

// Queues the message for the window's thread; FALSE when it was not queued (no such window, the
// queue is full, the receiving process refused it or did not answer within kPostTimeoutMs).
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure on its owner thread and returns its result; 0 on failure or when
// the receiver does not answer within kDefaultSendTimeoutMs. For WM_COPYDATA, lParam points to a
// COPYDATASTRUCT whose bytes are copied for the receiver.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs,
                        LRESULT* result);
// Marks the calling thread's loop to end: GetMessage returns FALSE once the queue is empty.
void PostQuitMessage(int exitCode);
// Posts a message without a window to a thread of this process (0 = no such thread).
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
DWORD GetCurrentThreadId();

// Blocks until a posted message or a due timer is there; sent messages are delivered while it
// waits. Returns FALSE on WM_QUIT (msg->wParam holds the exit code).
BOOL GetMessage(MSG* msg);
// Like GetMessage, but returns FALSE at once when nothing is waiting.
BOOL PeekMessage(MSG* msg, bool remove = true);
// Waits up to timeoutMs for anything to do on this thread; sent messages are delivered meanwhile.
// Returns TRUE when something is waiting.
BOOL WaitMessage(UINT timeoutMs);
// Calls the procedure of msg->hwnd. A WM_TIMER whose lParam is the procedure of a timer that this
// thread set for that window and id calls that procedure instead.
LRESULT DispatchMessage(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
// Delivers every message the thread has waiting; returns FALSE when WM_QUIT was met.
BOOL PumpMessages();

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
// Starts or restarts a timer of a window of the calling thread; WM_TIMER with wParam = id.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// While a window procedure runs: the process that posted or sent the message it handles, this
// process's own id when the message came from this process (or from no message at all).
DWORD GetMessageSenderProcessId();
// True while the procedure handles a message that came from another process.
bool IsMessageFromOtherProcess();
// Marks a message whose parameters point into the sender's memory; from then on it is refused
// when it comes from another process (and a post or send of it to another process fails).
void RegisterInProcessMessage(UINT msg);

// Called, from any thread, whenever something arrives for the calling thread's queue: a loop
// that sleeps elsewhere (an SDL event wait) can wake up for it.
void SetThreadWakeHook(std::function<void()> hook);
