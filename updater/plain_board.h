// A board without pixels: the window handle the main program answers to, the labels and the bar
// kept as values, message boxes written to the debug log and the standard error stream. It
// stands where the skinned board goes and serves runs without a display.
#pragma once
#include <string>

#include "updater/update_engine.h"
#include "updater/updater_window.h"

class PlainBoard : public UpdaterWindow {
 public:
  explicit PlainBoard(UpdateEngine& engine);
  ~PlainBoard() override;

  HWND Handle() const override { return hwnd_; }
  void Show() override { visible_ = true; }
  void Hide() override { visible_ = false; }
  bool IsVisible() const override { return visible_; }
  void SetNetText(const std::string& text) override { netText_ = text; }
  void SetVersionText(const std::string& text) override { versionText_ = text; }
  void ShowLabels() override { labelsVisible_ = true; }
  void SetBarFraction(float fraction) override { bar_ = fraction; }
  void ShowMessage(const std::string& text, const std::string& title) override;
  // Ends the calling thread's message loop.
  void CloseAll() override;

  float Bar() const { return bar_; }
  const std::string& NetText() const { return netText_; }
  const std::string& VersionText() const { return versionText_; }
  bool Closed() const { return closed_; }

 private:
  UpdateEngine& engine_;
  HWND hwnd_ = 0;
  bool visible_ = false;
  bool labelsVisible_ = false;
  bool closed_ = false;
  float bar_ = 0;
  std::string netText_, versionText_;
};
