// Typed and pasted text on its way to the device: a queue of at most 2048 UTF-16 units that the
// UI thread fills, and a thread that sends what is queued as text messages of UTF-8 pieces of at
// most 59 bytes, each piece ending on a whole character.
//
//   TextInput text(sender);
//   text.Start();
//   text.Append(u"hello", 5);        // UI thread: WM_CHAR, a paste
//   ...
//   text.Stop();                     // before the sender goes
//
// Threads: Append and QueuedUnits from any thread (the queue has its own lock); Start and Stop
// from the owner's thread. The text thread takes the queued units under the lock and sends them
// after letting it go; it is the only sender of text, so pieces leave in the order typed.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/input/input_sender.h"

constexpr int kTextQueueCapacity = 2048;
// The text thread looks at the queue at least this often (it is also woken by Append).
constexpr int kTextPollMs = 100;

// Appends the characters of a UTF-8 text to `out`, each as its own string; the length of each
// comes from its first byte, a character that runs past the end is cut there. Returns the count.
int SplitUtf8Chars(const std::string& text, std::vector<std::string>* out);
// The UTF-8 text gathered into pieces of at most kTextMessageMaxBytes bytes, whole characters only.
std::vector<std::string> BuildTextPieces(const std::string& utf8);

class TextInput {
 public:
  explicit TextInput(const InputSender& sender) : m_sender(sender) {}
  ~TextInput() { Stop(); }
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  bool Start();
  // Ends the thread and waits for it; what is still queued is not sent.
  void Stop();

  // Queues units while fewer than kTextQueueCapacity are queued; the rest is dropped (a surrogate
  // pair is never cut in half there). Returns how many were queued.
  int Append(const char16_t* units, int count);
  int QueuedUnits() const;
  // Empties the queue into UTF-8 pieces. A high surrogate at the very end stays queued: its low
  // half is the next unit typed.
  std::vector<std::string> TakePieces();
  // Sends one piece as a text message.
  int SendPiece(const std::string& piece) const;

 private:
  void Run();

  const InputSender& m_sender;
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::u16string m_queue;
  bool m_stop = false;
  std::thread m_thread;
};
