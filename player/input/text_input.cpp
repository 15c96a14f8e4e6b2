/*
 * Queues typed UTF-16 units under one lock and drains them on a thread of its own. Run takes the
 * whole queue through TakePieces, which converts it to UTF-8 and cuts it with BuildTextPieces into
 * whole-character pieces. It sends each piece through SendPiece outside the lock, then sleeps
 * until Append wakes it, Stop is asked or the poll period passes.
 */
#include "player/input/text_input.h"

#include <chrono>

#include "platform/text/codepage.h"

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

size_t Utf8CharLength(unsigned char lead) {
  // Bytes below 0xC0, continuation bytes included, count as one-byte characters, so each stray
  // byte becomes its own string.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

}  // namespace

int SplitUtf8Chars(const std::string& text, std::vector<std::string>* out) {
  int count = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t n = Utf8CharLength(static_cast<unsigned char>(text[i]));
    if (n > text.size() - i) n = text.size() - i;
    out->push_back(text.substr(i, n));
    i += n;
    ++count;
  }
  return count;
}

std::vector<std::string> BuildTextPieces(const std::string& utf8) {
  std::vector<std::string> chars, pieces;
  SplitUtf8Chars(utf8, &chars);
  std::string piece;
  for (const std::string& c : chars) {
    // A character that would push the piece past the limit starts a new piece: with a limit of 59,
    // twenty 3-byte characters give one piece of 57 bytes and one of 3.
    if (piece.size() + c.size() > static_cast<size_t>(kTextMessageMaxBytes)) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    }
    piece += c;
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

bool TextInput::Start() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_thread.joinable()) return true;
  // Cleared under the lock so that a Start after Stop gets a running thread; the join in Stop
  // leaves m_thread non-joinable for the check above.
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
  return true;
}

void TextInput::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

int TextInput::Append(const char16_t* units, int count) {
  int queued = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    while (queued < count && m_queue.size() < static_cast<size_t>(kTextQueueCapacity)) {
      m_queue.push_back(units[queued++]);
    }
    // queued > 0 makes sure the last queued unit came from this call before it is paired with the
    // first unit dropped.
    if (queued < count && queued > 0 && IsHighSurrogate(m_queue.back()) && IsLowSurrogate(units[queued])) {
      m_queue.pop_back();  // its low half did not fit
      --queued;
    }
  }
  if (queued > 0) m_wake.notify_all();
  return queued;
}

int TextInput::QueuedUnits() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return static_cast<int>(m_queue.size());
}

std::vector<std::string> TextInput::TakePieces() {
  std::u16string units;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    units.swap(m_queue);
    if (!units.empty() && IsHighSurrogate(units.back())) {
      m_queue.push_back(units.back());
      units.pop_back();
    }
  }
  if (units.empty()) return {};
  return BuildTextPieces(codepage::Utf16ToUtf8(units));
}

int TextInput::SendPiece(const std::string& piece) const {
  ControllerMessage m;
  BuildTextMessage(&m, piece.data(), static_cast<int>(piece.size()));
  return m_sender.Send(m);
}

void TextInput::Run() {
  for (;;) {
    for (const std::string& piece : TakePieces()) SendPiece(piece);
    // The stop flag is read only after the pieces are sent, so text already taken is still
    // delivered before Stop ends the thread.
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_stop) return;
    // A lone high surrogate waits for its other half without waking the thread again.
    bool (*ready)(const std::u16string&) = [](const std::u16string& q) {
      return !q.empty() && !(q.size() == 1 && IsHighSurrogate(q[0]));
    };
    m_wake.wait_for(lock, std::chrono::milliseconds(kTextPollMs), [&] { return m_stop || ready(m_queue); });
    if (m_stop) return;
  }
}
