/*
 * Starts player processes and keeps them in g_PlayerProcesses, keyed by device id, under one
 * mutex. LaunchPlayerProcess checks the record, fills a session block, spawns this module again
 * and writes the block and route text into the child's standard input. The caller stores the
 * result with RecordPlayerProcess, so that the running check, the close and the wait can find it.
 * KillProcessTree ends a process together with its descendants.
 */
#include "shell/player_launch.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "foundation/app_context.h"
#include "foundation/encoding.h"
#include "foundation/session_block.h"
#include "foundation/text_convert.h"
#include "foundation/write_log.h"
#include "platform/sys/tick.h"
#include "shell/dev_info.h"

std::map<CDuiString, ProcessPtr> g_PlayerProcesses;

namespace {

std::mutex g_playersMutex;

// Host and port of an address such as scheme://host:port/path: the texts between the third and
// fourth, and the fourth and fifth ':' or '/'.
void SplitDeviceAddress(const std::string& addr, std::string* host, std::string* port) {
  std::vector<std::string> fields(1);
  for (char c : addr) {
    if (c == ':' || c == '/') fields.emplace_back();
    else fields.back() += c;
  }
  *host = fields.size() > 4 ? fields[3] : "";
  *port = fields.size() > 4 ? fields[4] : "";
}

// A member that was missing or null in the record.
bool IsMissing(const CDuiString& text) { return text.IsEmpty() || text == u"null\n"; }

}  // namespace

ProcessPtr CDevInfo::LaunchPlayerProcess() const {
  PlayerSessionBlock block{};

  // The token must have exactly two parts around '#', the user and then the password; "a#b#c", or
  // a token without '#', is refused.
  std::vector<std::string> token = SplitString(DuiStringToString(m_strToken), "#");
  if (token.size() != 2) {
    WriteLog("参数解析错误1");
    return nullptr;
  }
  if (IsMissing(m_strId) || IsMissing(m_strAddr)) {
    WriteLog("参数解析错误2");
    return nullptr;
  }
  std::string host, port;
  SplitDeviceAddress(DuiStringToString(m_strAddr), &host, &port);

  // strtol yields 0 for an empty or non-numeric port.
  block.rtspPort = static_cast<int32_t>(strtol(port.c_str(), nullptr, 10));
  block.controlPort = static_cast<int32_t>(strtol(DuiStringToString(m_strPort).c_str(), nullptr, 10));
  block.idleLimit = GetAppContext()->session.idleLimit;
  block.registerTag = 0;
  block.channelPort = m_nChPort;
  block.orientation = m_nOrient;
  bool fits = SetSessionText(block.deviceId, m_strId.str()) && SetSessionText(block.host, StringToWString(host)) &&
              SetSessionText(block.user, StringToWString(token[0])) &&
              SetSessionText(block.password, StringToWString(token[1])) &&
              SetSessionText(block.deviceName, m_strName.str()) && SetSessionText(block.localAddr, m_strLIp.str()) &&
              SetSessionText(block.snapAddr, m_strSnapCh.str()) && SetSessionText(block.hostAddr, m_strHIp.str()) &&
              SetSessionText(block.idx, m_strIdx.str());
  // The route text is counted in UTF-16 units, plus one for a closing zero unit; "abc" counts 4
  // units and is written as 8 bytes.
  uint32_t routeUnits = static_cast<uint32_t>(m_strList.GetLength()) + 1;
  if (!fits || routeUnits > kMaxRouteUnits) {
    WriteLog("参数过长");
    return nullptr;
  }

  int readFd = -1, writeFd = -1;
  if (!CreatePipe(&readFd, &writeFd)) {
    WriteLog("创建通信失败");
    return nullptr;
  }
  // The player's words are "%ld %ld" alone, as its role decision expects; the pipe's read end is
  // the only descriptor it receives, as its standard input.
  SpawnOptions options;
  options.program = GetModulePath();
  options.argv = {std::to_string(static_cast<long>(GetCurrentProcessId())),
                  std::to_string(static_cast<long>(GetAppContext()->hMainWnd))};
  // The read end becomes the child's descriptor 0. Closing the parent's copy right after the spawn
  // leaves the child as its only reader.
  options.fds = {{0, readFd}};
  ProcessPtr child = Spawn(options);
  ClosePipe(readFd);
  if (!child) {
    ClosePipe(writeFd);
    WriteLog("启动设备失败");
    return nullptr;
  }

  // The encoded block is zero-padded to kLaunchHeaderSize, and the route's unit count is stored
  // little-endian at offset kSessionBlockSize; 4 units become the bytes 04 00 00 00.
  std::vector<uint8_t> header = EncodeSessionBlock(block);
  header.resize(kLaunchHeaderSize, 0);
  for (int i = 0; i < 4; ++i) header[kSessionBlockSize + i] = static_cast<uint8_t>(routeUnits >> (8 * i));
  std::vector<uint8_t> route(2 * routeUnits, 0);
  // Each unit is written low byte first, and the extra unit at the end stays zero.
  for (size_t i = 0; i < m_strList.str().size(); ++i) {
    route[2 * i] = static_cast<uint8_t>(m_strList.str()[i] & 0xFF);
    route[2 * i + 1] = static_cast<uint8_t>(m_strList.str()[i] >> 8);
  }
  const char* failure = nullptr;
  if (!WritePipe(writeFd, header.data(), header.size())) failure = "写入设备信息失败";
  else if (!WritePipe(writeFd, route.data(), route.size())) failure = "写入额外信息失败";
  ClosePipe(writeFd);
  // A child whose input could not be written completely is terminated, since nullptr leaves the
  // caller nothing to record.
  if (failure) {
    child->Terminate();
    WriteLog("%s", failure);
    return nullptr;
  }
  return child;
}

void RecordPlayerProcess(const CDuiString& deviceId, const ProcessPtr& process) {
  std::lock_guard<std::mutex> lock(g_playersMutex);
  g_PlayerProcesses[deviceId] = process;
}

bool IsPlayerRunning(const CDuiString& deviceId) {
  std::lock_guard<std::mutex> lock(g_playersMutex);
  auto it = g_PlayerProcesses.find(deviceId);
  if (it == g_PlayerProcesses.end()) return false;
  // An entry counts as running when its process has not ended within 10 ms. An ended or null entry
  // is erased.
  if (it->second && it->second->Wait(10) == WaitResult::Timeout) return true;
  g_PlayerProcesses.erase(it);
  return false;
}

bool IsPlayerProcessId(pid_t pid) {
  std::lock_guard<std::mutex> lock(g_playersMutex);
  for (const auto& entry : g_PlayerProcesses)
    if (entry.second && entry.second->Pid() == pid) return true;
  return false;
}

void CloseAllPlayers() {
  std::lock_guard<std::mutex> lock(g_playersMutex);
  for (auto& entry : g_PlayerProcesses)
    if (entry.second) entry.second->Terminate();
}

bool WaitForPlayersToEnd(int timeoutMs) {
  std::vector<ProcessPtr> players;
  {
    std::lock_guard<std::mutex> lock(g_playersMutex);
    for (const auto& entry : g_PlayerProcesses)
      if (entry.second) players.push_back(entry.second);
  }
  // All players share one deadline, and each wait gets only what is left of it; a negative timeout
  // counts as 0.
  const uint64_t end = MonotonicMs() + static_cast<uint64_t>(std::max(0, timeoutMs));
  bool allEnded = true;
  for (const ProcessPtr& p : players) {
    const uint64_t now = MonotonicMs();
    const int left = now < end ? static_cast<int>(end - now) : 0;
    // Wait comes before the &&, so every player is still waited on after one has failed to end.
    allEnded = p->Wait(left) == WaitResult::Signaled && allEnded;
  }
  return allEnded;
}

std::vector<pid_t> ListChildProcesses(pid_t pid) {
  std::vector<pid_t> out;
  for (const auto& p : ListProcesses())
    if (p.parentPid == pid) out.push_back(p.pid);
  return out;
}

namespace {
bool KillTree(pid_t pid, int depth) {
  // pid 1 and below, this process, and depths beyond 64 are refused, which bounds the walk.
  if (pid <= 1 || pid == GetCurrentProcessId() || depth > 64) return false;
  // Held from before its descendants go: a parent that waits for them may end by itself
  // meanwhile, which is what was asked of it.
  ProcessPtr p = Process::Open(pid);
  for (pid_t child : ListChildProcesses(pid)) KillTree(child, depth + 1);
  return p && p->Terminate();
}
}  // namespace

// True only when the root itself was terminated; the results for its descendants are ignored.
bool KillProcessTree(pid_t pid) { return KillTree(pid, 0); }
