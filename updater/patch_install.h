// Installs a downloaded, verified patch container (updater/patch_container.h) into the program
// folder, all or nothing, also across a crash or a power cut:
//   1. the INI part is copied to "tmpb.ini" and read into a plan; a plan whose INI part is cut
//      short, or whose names reach outside the program folder (as text, or through a symbolic
//      link of the folder) or past the container's end, is refused before anything is written;
//   2. the main program (kMainProgramName in the program folder) gets a bounded time to end; the
//      folder is taken (no other installation or recovery runs in it) only once it has, and an
//      earlier installation cut short is settled; a patch whose version the caller does not
//      accept stops here;
//   3. the journal (updater/install_journal.h) is written; [folder] entries are created; every
//      file is staged as "<name>.tmp" and flushed to the disk (a ".xxx" file is unpacked into the
//      ".tmp" of its name without ".xxx");
//   4. the journal turns to "swap"; each file is swapped in, the old one kept as "<name>.old" (a
//      second name, so the target never goes missing); a failure puts every old file back;
//   5. the ".old" files go, [kill] patterns are deleted (never the programs, their libraries,
//      "ver.ini", "ini/" or what this patch installed; a file that stays is only logged),
//      "tmpb.ini" goes, the journal turns to "version", "ver.ini" gets [ver] ver := [version] ver,
//      and the journal goes;
//   6. when the patch replaced the updater, the new one starts with "reshell" (and the environment
//      entries the caller gives it, to go on with the run) and the engine quits.
// An installation cut short is finished (from step 4 on) or undone by RecoverInterruptedInstall,
// which the updater and the main program run at their start.
//
// Runs on the updater's one thread; waits hand pending window messages to the host.
//
//   class EngineHost : public PatchInstallHost { ... };   // progress, labels, message boxes
//   InstallResult result = Init_f(AppFile("patch/" + PatchName), host);
//   // MainProgramRunning and FileInUse: the user was told; the updater ends. Whenever the main
//   // program was asked to quit for the installation, the caller starts it again unless the
//   // result is SelfUpdated (the new updater does, once it has checked for further patches).
#pragma once
#include <functional>
#include <string>
#include <vector>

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
  NotNewer,            // the caller did not accept the patch's version; nothing of it was
                       // written (the main program had to end first all the same)
  MainProgramRunning,  // the main program did not end in time; nothing was written
  FileInUse,           // a stale ".tmp" or ".old" could not be removed; nothing was swapped in
  Failed,              // a step failed: files rolled back, no new version (when only "ver.ini"
                       // could not be written, the journal stays and the next start writes it)
};

struct PatchInstallOptions {
  // Checks of the main program, 100 ms apart, before the installer gives up.
  int mainProgramChecks = 51;
  // Whether the patch's [version] ver may be installed; every version when not set.
  std::function<bool(const std::string& version)> acceptsVersion;
  // Called before each change of the program folder that an interruption could cut short, with
  // a text naming it ("stage a.txt", "swap a.txt", ...).
  std::function<void(const std::string& step)> beforeStep;
  // "NAME=value" entries of the environment of the updater that a self-update starts, given the
  // patch's version (what the new updater needs to go on with the run).
  std::function<std::vector<std::string>(const std::string& version)> restartEnvironment;
};

InstallResult Init_f(const std::string& containerPath, PatchInstallHost& host,
                     const PatchInstallOptions& options = {});

enum class InstallRecovery {
  Nothing,   // no installation was cut short
  Finished,  // one was cut short in its swap: it is complete now, "ver.ini" at its version
  Undone,    // one was cut short before its swap (or while undoing it): the old files are back
  Busy,      // an installation or a recovery runs in another process (still, after the wait)
  Deferred,  // another process of the main program runs: nothing is changed under it, the
             // journal stays for a later start
  Failed,    // the journal cannot be read or "ver.ini" written: it stays for the next start
};
// Settles an installation of the program folder that a crash or a power cut cut short, from
// its journal; logs what it did. Cheap when there is nothing to do. Runs only while no process
// of the main program other than the caller runs; waits up to `waitMs` for an installation or
// recovery of another process to end.
InstallRecovery RecoverInterruptedInstall(unsigned waitMs = 0);
// How long the main program waits, at its start, for an installation of the updater to end.
constexpr unsigned kInstallWaitMs = 30000;

constexpr size_t kReleaseChunk = 1048576;  // files are copied through one buffer of this size
constexpr unsigned kReleasePumpMs = 200;   // window messages are handled at least this often
