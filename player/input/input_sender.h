// Where the player's input messages go: the controller channel of the running session
// (zv_sendEvent, which holds zv_core_mutex around the controller's send), and the tick of the
// last input that the idle monitor reads.
//
// Threads: Send may be called from the UI thread and the text thread at once; the sink and the
// tick hook are set before either starts and not changed while they run.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "player/core/controller_message.h"

class InputSender {
 public:
  // Hands the message's bytes to the device; the controller's result, or -1 without a session.
  using Sink = std::function<int(const uint8_t* bytes, int length)>;

  InputSender();  // sends through zv_sendEvent
  explicit InputSender(Sink sink) : m_sink(std::move(sink)) {}

  // Sends the message (its own size field gives the length).
  int Send(const ControllerMessage& message) const;
  // Marks "the user did something now" for the idle monitor.
  void NoteInput() const;
  // The variable that NoteInput writes (null: nothing is written); MonotonicMs.
  void SetLastInputTick(std::atomic<uint64_t>* tick) { m_lastInputTick = tick; }

 private:
  Sink m_sink;
  std::atomic<uint64_t>* m_lastInputTick = nullptr;
};
