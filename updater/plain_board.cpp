/*
 * Backs the display-free board: every message of its window goes to the engine, and message boxes
 * go to the debug log and to standard error.
 */
#include "updater/plain_board.h"

#include <cstdio>

#include "platform/win/messages.h"
#include "updater/debug_log.h"

PlainBoard::PlainBoard(UpdateEngine& engine) : engine_(engine) {
  hwnd_ = CreateMessageWindow([this](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
    engine_.OnMainProgramMessage(msg, wParam);
    return 0;
  });
}

PlainBoard::~PlainBoard() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void PlainBoard::ShowMessage(const std::string& text, const std::string& title) {
  WriteDebugLog("MessageBox [" + title + "] " + text);
  fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

void PlainBoard::CloseAll() {
  // closed_ makes only the first call post a quit message.
  if (closed_) return;
  closed_ = true;
  visible_ = false;
  PostQuitMessage(0);
}
