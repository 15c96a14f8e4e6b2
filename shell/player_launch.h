// The main side's record of running players, and the process-tree helpers.
#pragma once
#include <map>
#include <vector>

#include "platform/proc/process.h"
#include "platform/text/dui_string.h"

// Device id to the player process started for it. Every access goes through the functions below,
// which serialise the threads that use it.
extern std::map<CDuiString, ProcessPtr> g_PlayerProcesses;

void RecordPlayerProcess(const CDuiString& deviceId, const ProcessPtr& process);
bool IsPlayerRunning(const CDuiString& deviceId);
// True when pid is a player process started here (recorded, whether or not it still runs).
bool IsPlayerProcessId(pid_t pid);
void CloseAllPlayers();
// Waits up to timeoutMs in all for the recorded players to end by themselves; true when none
// runs any more.
bool WaitForPlayersToEnd(int timeoutMs);
// Kills a process after all its descendants; refuses pid 0, 1 and this process.
bool KillProcessTree(pid_t pid);
std::vector<pid_t> ListChildProcesses(pid_t pid);
