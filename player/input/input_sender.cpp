/*
 * Hands controller messages to a replaceable sink, zv_sendEvent by default, and stamps the
 * last-input time for the idle monitor.
 */
#include "player/input/input_sender.h"

#include "platform/sys/tick.h"
#include "player/core/zv_api.h"

InputSender::InputSender() : m_sink([](const uint8_t* bytes, int length) { return zv_sendEvent(bytes, length); }) {}

int InputSender::Send(const ControllerMessage& message) const {
  int length = ControllerMessageSize(&message);
  if (length <= 0 || length > kControllerMessageCapacity || !m_sink) return -1;
  return m_sink(message.bytes, length);
}

void InputSender::NoteInput() const {
  if (m_lastInputTick) m_lastInputTick->store(MonotonicMs());
}
