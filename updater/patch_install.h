// Installs a downloaded, verified patch container (updater/patch_container.h) into the program
// folder, all or nothing:
//   1. the INI part is copied to "tmpb.ini" and read into a plan; a plan that reaches outside the
//      program folder or past the container's end is refused before anything is written;
//   2. the main program (kMainProgramName in the program folder) gets a bounded time to end;
//   3. [folder] entries are created; every file is staged as "<name>.tmp" (a ".xxx" file is
//      unpacked into the ".tmp" of its name without ".xxx");
//   4. each file is swapped in, the old one kept as "<name>.old"; a failure puts every ".old"
//      back; then the ".old" files are removed;
//   5. [kill] patterns are deleted, "tmpb.ini" removed, and only when every step succeeded
//      "ver.ini" gets [ver] ver := [version] ver (so a failed patch is offered again);
//   6. when the patch replaced the updater, the new one starts with "reshell" and the engine quits.
//
// Runs on the updater's one thread; waits hand pending window messages to the host.
//
//   class EngineHost : public PatchInstallHost { ... };   // progress, labels, message boxes
//   InstallResult result = Init_f(AppFile("patch/" + PatchName), host);
//   // MainProgramRunning and FileInUse: the user was told; the updater ends. Whenever the main
//   // program was asked to quit for the installation, the caller starts it again unless the
//   // result is SelfUpdated (the new updater does, once it has checked for further patches).
#pragma once
#include <string>

// What the installer needs from the updater's windows and engine.
class PatchInstallHost {
 public:
  virtual ~PatchInstallHost() = default;
  // Release progress, 0 to 1.
  virtual void SetProgress(float fraction) {}
  // The text of the version label (the file being released).
  virtual void ShowStatus(const std::string& text) {}
  // Handles pending window messages; by default those of the calling thread.
  virtual void PumpMessages();
  // A plain message box with an OK button.
  virtual void ShowMessage(const std::string& text, const std::string& title) {}
  // A self-update hides the updater's windows before the new updater starts, then asks the engine
  // to quit (state 10).
  virtual void HideWindows() {}
  virtual void QuitEngine() {}
};

enum class InstallResult {
  Installed,           // every file in place, "ver.ini" at the patch's version
  SelfUpdated,         // installed, the new updater started, the engine asked to quit
  Refused,             // the container was refused; nothing was written
  MainProgramRunning,  // the main program did not end in time; nothing was written
  FileInUse,           // a stale ".tmp" or ".old" could not be removed; nothing was swapped in
  Failed,              // a step failed: files rolled back (a failed [kill] keeps them), no new version
};

struct PatchInstallOptions {
  // Checks of the main program, 100 ms apart, before the installer gives up.
  int mainProgramChecks = 51;
};

InstallResult Init_f(const std::string& containerPath, PatchInstallHost& host,
                     const PatchInstallOptions& options = {});

constexpr size_t kReleaseChunk = 1048576;  // files are copied through one buffer of this size
constexpr unsigned kReleasePumpMs = 200;   // window messages are handled at least this often
