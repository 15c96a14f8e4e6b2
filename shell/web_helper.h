// The local web-server helper "Palvex_win": a program of the service that lives in the program
// folder, serves the "Shared" folder to the pages and is kept running by the main window's tick.
// It runs as our own child, leading a process group of its own, so that it and whatever it
// starts end together.
//
//   WebServerHelper helper(GetModuleDir(), GetCurrentProcessId());
//   every tick:  helper.StartWebServerHelper();      // starts it when it does not run
//   first tick:  RunPageScript(WebServerHelper::AnnounceScript(GetLocalIp()));
//   on closing:  helper.Stop();
//
// One thread (the UI thread) uses it.
#pragma once
#include <string>
#include <vector>

#include "platform/proc/process.h"
#include "platform/text/dui_string.h"

constexpr char kWebHelperName[] = "Palvex_win";
constexpr char kSharedFolderName[] = "Shared";
constexpr int kWebHelperPort = 7678;

class WebServerHelper {
 public:
  WebServerHelper(std::string programDir, pid_t mainProcessId)
      : programDir_(std::move(programDir)), mainProcessId_(mainProcessId) {}
  ~WebServerHelper() { Stop(); }
  WebServerHelper(const WebServerHelper&) = delete;
  WebServerHelper& operator=(const WebServerHelper&) = delete;

  // Starts the helper unless it runs; a helper that ended takes its leftover children with it
  // first. True when it runs afterwards.
  bool StartWebServerHelper();
  // Ends the helper and every process of its group.
  void Stop();
  bool IsRunning() const;
  pid_t Pid() const { return process_ ? process_->Pid() : 0; }

  // The words the helper is started with (argv[0] is its path).
  std::vector<std::string> CommandLine() const;
  // "ZV_StartWebServer('http://%s:%d')" with the address and the helper's port.
  static CDuiString AnnounceScript(const std::string& localIp);

 private:
  std::string programDir_;
  pid_t mainProcessId_;
  ProcessPtr process_;
  bool lastStartFailed_ = false;
};
