// What the update engine needs from the updater's window (the skinned strip with the progress
// bar, its labels and the close button). The window owns the handle that the main program
// answers to; it hands the main program's messages to UpdateEngine::OnMainProgramMessage and
// does nothing else with them.
//
//   class Board : public UpdaterWindow { ... };
//   case WM_USER + 1: case WM_USER + 2: engine->OnMainProgramMessage(msg, wParam); break;
//
// Every call comes on the updater's one thread.
#pragma once
#include <string>

#include "platform/win/types.h"

class UpdaterWindow {
 public:
  virtual ~UpdaterWindow() = default;
  // The board's window: lParam of WM_UPDATE_STATUS, where the main program answers.
  virtual HWND Handle() const = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool IsVisible() const = 0;
  // The download text (lab_net) and the version text (lab_ver), and making both visible.
  virtual void SetNetText(const std::string& text) = 0;
  virtual void SetVersionText(const std::string& text) = 0;
  virtual void ShowLabels() = 0;
  // The bar's fill, 0 to 1.
  virtual void SetBarFraction(float fraction) = 0;
  // The "Start" button becomes usable.
  virtual void EnableStart() {}
  // A plain message box with an OK button; returns when the user closed it.
  virtual void ShowMessage(const std::string& text, const std::string& title) = 0;
  // Closes the engine's panel and the board: the updater's message loop ends.
  virtual void CloseAll() = 0;
};
