// The updater's start: the role from the command line, one running copy, the working copies of
// the program and of the MD5 library, the provider number, then the engine.
//
//   "h<handle>"  launcher (started by the main program): waits for a running worker to end,
//                copies zorvane_update -> zorvane_update.bin and libCorbix.so -> libCorbix_bin.so,
//                starts "zorvane_update.bin <handle>" and ends
//   "<handle>"   worker: updates, reporting to the main program's window <handle>
//   "reshell", none   standalone: updates and starts the main program at the end
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "updater/app_path.h"
#include "updater/update_engine.h"
#include "updater/updater_globals.h"
#include "updater/updater_window.h"

constexpr int kWorkerProbeRounds = 51;
constexpr int kWorkerStartTries = 100;

enum class UpdaterRole { Launcher, Worker, Standalone };

// The role of a command-line text (the words after the program, joined by blanks).
UpdaterRole RoleOf(const std::string& commandLine);
// Fills spid, spids and sppath from "ini/co.ini" ([co] coid, sppath).
void InitSpInfo(UpdaterGlobals& g);
// True while a worker of this program folder runs.
bool ProbeWorker();
// Copies the program and the library and starts the worker with `handleDigits`.
bool CopyAndStartWorker(const std::string& handleDigits);

// The manual download page of the board's "manual Download" button.
std::string ManualDownloadAddress(const UpdateConfig& config, int32_t spid, const std::string& localVersion);

using WindowFactory = std::function<std::unique_ptr<UpdaterWindow>(UpdateEngine& engine, UpdaterGlobals& g)>;
// The whole program: returns its exit code.
int RunUpdater(const std::vector<std::string>& args, const WindowFactory& makeWindow);
