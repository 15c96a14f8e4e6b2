// The engine's transport: server list and paths, the races of states 1, 2 and 6, the socket
// events, HTTP answers, the binary version service and the description files.
#include <filesystem>

#include "platform/sys/tick.h"
#include "platform/win/messages.h"
#include "updater/app_path.h"
#include "updater/debug_log.h"
#include "updater/description_files.h"
#include "updater/md5_check.h"
#include "updater/update_engine.h"
#include "updater/update_http.h"
#include "updater/update_utils.h"
#include "updater/version_text.h"

namespace {

// For the one-line debug log: each CRLF becomes two blanks, so the length of the text stays the
// same.
std::string Blanked(std::string text) {
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) text.replace(p, 2, "  ");
  return text;
}

std::string Wsk(int index) { return "wsk(" + std::to_string(index) + ")"; }

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

void UpdateEngine::InitServerList() {
  for (std::string& url : serverUrls_) url = "http://" + config_.updateHost + "/";
}

// The paths are relative to the server root, with no leading '/', as BuildGetRequest needs. A
// non-zero spid adds a directory: spid 12 gives "vemxml/publish/sp12/newinfo.xml". The version
// file is named after localVersion_, so localVersion_ must be set before this runs.
void UpdateEngine::GetFileAddress() {
  std::string prefix = std::string("vemxml/") + "publish/";
  if (g_.spid != 0) prefix += "sp" + std::to_string(g_.spid) + "/";
  newInfoPath_ = prefix + "newinfo.xml";
  versionXmlPath_ = prefix + "ver/" + localVersion_ + ".xml";
  serverXmlPath_ = prefix + "server.xml";
  binaryPort_ = config_.binaryPort;
  WriteDebugLog("address_newinfo_xml=" + newInfoPath_);
  WriteDebugLog("address_version_xml=" + versionXmlPath_);
  WriteDebugLog("address_server_xml=" + serverXmlPath_);
}

// Socket indices run from 1 to kSocketCount. pending_ is cleared along with each close, so stale
// header bytes cannot join a later answer on the same index.
void UpdateEngine::CloseAll() {
  for (int i = 1; i <= kSocketCount; ++i) {
    if (wsk_[i]) wsk_[i]->Close();
    pending_[i].clear();
  }
}

// Runs once a winner is chosen: each other channel is closed and its buffered bytes are dropped.
void UpdateEngine::CloseOthers(int keep) {
  for (int i = 1; i <= kSocketCount; ++i) {
    if (i == keep) continue;
    if (wsk_[i]) wsk_[i]->Close();
    pending_[i].clear();
  }
}

void UpdateEngine::ConnectChannel(int index, const std::string& host, int port) {
  // A reused index starts with an empty header buffer. A connect call that fails at once goes
  // through wsk_Error, so it ends the race or counts toward failedCount_ like any later socket
  // error.
  pending_[index].clear();
  int err = wsk_[index]->Connect(host, port);
  WriteDebugLog(Wsk(index) + " 连接 " + host + ":" + std::to_string(port));
  if (err) {
    // Reported like an error event of that socket.
    wsk_Error(index, err, WinsockErrorText(err));
  }
}

// Requests the same file from up to five servers at once; the first usable answer wins.
void UpdateEngine::BeginRace(int state) {
  // Resets the counters, the binary reply and the receive buffer, so nothing from an earlier state
  // leaks into this race.
  winnerIndex_ = channelCount_ = failedCount_ = 0;
  binary_ = BinaryReply();
  recvBuffer_.clear();
  // For server.xml, a local copy skips the download and goes straight to state 7, the same state
  // SaveServerXml moves to after a download.
  if (state == 6) {
    std::error_code ec;
    std::filesystem::create_directories(AppFile("serversite"), ec);
    if (FileExists(AppFile("serversite/server.xml"), "server.xml")) {
      WriteDebugLog("本地存在server.xml文件");
      ChangeProcType(7);
      return;
    }
  }
  WriteDebugLog(state == 1 ? "##开始下载 newinfo.xml 文件......"
                : state == 2 ? "##开始下载 ver_*.xml 文件......"
                             : "##开始下载 server.xml 文件......");
  // Each state rotates through serverUrls_ from its own offset: states 1, 2 and 6 use
  // channelBase_[0], [1] and [3]. ErrorHostIndex uses the same offsets.
  int base = state == 1 ? channelBase_[0] : state == 2 ? channelBase_[1] : channelBase_[3];
  struct Start {
    int index;
    std::string host;
    int port;
  };
  std::vector<Start> starts;
  // Server i (1..5) is serverUrls_[(base + i - 1) % 10]. Its HTTP request goes on odd socket 2i-1
  // and, except in state 2, its binary request to binaryPort_ goes on even socket 2i. For example,
  // base 7 and i = 4 use entry 0 on sockets 7 and 8.
  for (int i = 1; i <= 5; ++i) {
    std::string host;
    int port = 0;
    if (!SplitUrl(serverUrls_[(base + i - 1) % 10], &host, &port)) continue;
    starts.push_back({2 * i - 1, host, port});
    if (state != 2) starts.push_back({2 * i, host, binaryPort_});
    // channelCount_ counts the sockets to be opened. CountFailure compares it with failedCount_ to
    // tell when every channel has failed.
    channelCount_ += state == 2 ? 1 : 2;
  }
  // No address could be split, so there is nothing to race.
  if (channelCount_ == 0) {
    WriteDebugLog("没有可用的服务器地址");
    ChangeProcType(9);
    return;
  }
  raceActive_ = true;
  raceWatch_.Start(MonotonicMs());
  // A connect error reported at once can change the state or end the engine through wsk_Error.
  // When that happens, the loop stops opening further channels.
  int myState = procType_;
  for (const Start& s : starts) {
    if (ended_ || procType_ != myState || actionPending_) break;
    ConnectChannel(s.index, s.host, s.port);
  }
}

// Each failure from the point where failedCount_ reaches channelCount_ on calls ChangeProcType(9).
void UpdateEngine::CountFailure() {
  failedCount_ += 1;
  if (failedCount_ >= channelCount_) ChangeProcType(9);
}

// Once a winner exists the race is decided, so losing the winner fails the state outright instead
// of counting one more channel.
void UpdateEngine::FailSocket(int index) {
  wsk_[index]->Close();
  pending_[index].clear();
  if (index == winnerIndex_) {
    ChangeProcType(9);
    return;
  }
  CountFailure();
}

// Odd sockets send an HTTP GET for the current state's file. Even sockets send a binary request,
// in states 1 and 6 only.
void UpdateEngine::wsk_Connect(int index) {
  checkTicks_ = 1;
  const std::string& host = wsk_[index]->RemoteHost();
  if (index % 2 == 1) {
    std::string request;
    switch (procType_) {
      case 1: request = BuildGetRequest(newInfoPath_, host, 0); break;
      case 2: request = BuildGetRequest(versionXmlPath_, host, 0); break;
      case 6: request = BuildGetRequest(serverXmlPath_, host, 0); break;
      case 3: {
        // In state 3, socket 2j+1 fetches patchPaths_[j], j 0..4, resuming from patchOffset_;
        // socket 5 fetches patchPaths_[2].
        int j = (index - 1) / 2;
        if (j >= 0 && j <= 4) request = BuildGetRequest(patchPaths_[j], host, patchOffset_);
        break;
      }
    }
    // Any other state, or a socket beyond the five patch paths, leaves the connection idle with
    // nothing sent.
    if (request.empty()) return;
    if (int err = wsk_[index]->SendData(request)) {
      WriteDebugLog("wsk_Connect 错误号：" + std::to_string(err) + ":" + WinsockErrorText(err));
      FailSocket(index);
      return;
    }
    WriteDebugLog(Wsk(index) + " 连接成功, 下载文件: " + Blanked(request));
  } else if (procType_ == 1) {
    SengMsg_1(index);
  } else if (procType_ == 6) {
    SengMsg_2(index);
  }
}

void UpdateEngine::wsk_DataArrival(int index, long bytesTotal) {
  checkTicks_ = 1;
  // After a winner is chosen, data arriving on another socket closes it. It counts as a failure
  // only while winnerIndex_ is positive.
  if (winnerIndex_ != 0 && index != winnerIndex_) {
    wsk_[index]->Close();
    pending_[index].clear();
    if (winnerIndex_ > 0) CountFailure();
    return;
  }
  std::string bytes;
  int err = 0;
  // Everything waiting by now, not only what was counted when the event was raised.
  if (wsk_[index]->GetData(bytes, std::max<long>(bytesTotal, kMaxReadPerEvent), &err) < 0) {
    // A read error ends the state at once, whether or not this socket is the winner.
    WriteDebugLog(Wsk(index) + " 出错, " + std::to_string(err) + ":" + WinsockErrorText(err));
    wsk_[index]->Close();
    ChangeProcType(9);
    return;
  }
  if (bytes.empty()) return;
  raceWatch_.Add(MonotonicMs(), bytes.size());
  // The channel kind follows the socket's parity, matching what wsk_Connect sent.
  if (index % 2 == 1)
    HttpProtocolMode(index, bytes);
  else
    LaunchNetProtocolMode(index, bytes);
}

void UpdateEngine::wsk_Error(int index, int number, const std::string& description) {
  WriteDebugLog(Wsk(index) + " Error  " + std::to_string(number) + ":" + description);
  wsk_[index]->Close();
  pending_[index].clear();
  // A connection abort ends the updater, but only on the first socket that reported one; aborts on
  // other sockets are dropped without being counted as failures.
  if (number == WSAECONNABORTED) {
    if (abortedIndex_ == 0) abortedIndex_ = index;
    if (index != abortedIndex_) return;
    EndUpdater("connection aborted");
    return;
  }
  // Any other error on the winner fails the state. On another socket it counts as one failed
  // channel.
  if (index == winnerIndex_) {
    ChangeProcType(9);
    return;
  }
  CountFailure();
}

void UpdateEngine::wsk_Close(int index) {
  // The peer ended the connection before its answer was complete.
  WriteDebugLog(Wsk(index) + " 连接已被对方关闭");
  FailSocket(index);
}

// Before a winner exists, each odd socket collects bytes in pending_[index] until
// ParseAnswerHeader sees the whole header. After that, the winner's bytes go straight to
// RecvFileData.
void UpdateEngine::HttpProtocolMode(int index, const std::string& bytes) {
  if (index == winnerIndex_) {
    RecvFileData(bytes);
    return;
  }
  // A host already marked bad for HTTP is dropped before its answer is read.
  if (IsErrorHost(index)) {
    FailSocket(index);
    return;
  }
  pending_[index] += bytes;
  HttpAnswerHeader h;
  HeaderParse p = ParseAnswerHeader(pending_[index], &h);
  if (p == HeaderParse::Incomplete) return;
  if (p == HeaderParse::TooLong) {
    WriteDebugLog("HttpProtocolMode " + Wsk(index) + " 错误号：6:响应头过长");
    FailSocket(index);
    return;
  }
  // The whole buffer is kept, header and any body bytes that came with it, so the body part can be
  // passed on below.
  std::string data = pending_[index];
  pending_[index].clear();
  WriteDebugLog(Wsk(index) + " 响应下载请求 : " + Blanked(h.text));

  bool usable = h.Usable();
  // A resumed patch must restart at exactly patchOffset_; bytes from another start would be
  // appended at the wrong place in the file.
  if (usable && procType_ == 3 && h.code == 206 && h.RangeStart() != patchOffset_) {
    WriteDebugLog(Wsk(index) + " 续传起点不符: " + h.contentRange);
    usable = false;
  }
  // Description files are held in recvBuffer_, so an announced length above kRecvBufferSize is
  // refused before any bytes are kept.
  if (usable && (procType_ == 1 || procType_ == 2 || procType_ == 6) && h.length > kRecvBufferSize) {
    WriteDebugLog("CacheFileData 错误号：9:文件过长");
    usable = false;
  }
  if (usable) {
    winnerIndex_ = index;
    CloseOthers(index);
    WriteDebugLog(Wsk(index) + " 最先返回有效数据, 关闭其他通道");
    recvBuffer_.clear();
    contentLength_ = h.length;
    if (procType_ == 3 && h.code == 200 && patchOffset_ > 0) {
      // The whole file comes again: it is written from its start.
      WriteDebugLog("服务器不支持断点续传, 从头下载");
      ClosePatchFile();
      std::error_code ec;
      // The patch file is closed and cut to zero length, so the full body is written from offset
      // 0.
      std::filesystem::resize_file(PatchPath(), 0, ec);
      patchOffset_ = 0;
    }
    WriteDebugLog(Wsk(index) + " 开始读取数据");
    RecvFileData(data.substr(h.headerLength));
    return;
  }
  // Redirects are followed only while downloading the patch, only to plain http addresses, and at
  // most kMaxRedirects times.
  if ((h.code == 301 || h.code == 302) && procType_ == 3) {
    std::string location = h.location;
    int slot = (index + 1) / 2;
    bool plainHttp = Lower(location).compare(0, 7, "http://") == 0;
    if (plainHttp && redirects_ < kMaxRedirects && urlCount_ > 0) {
      location.replace(0, 7, "http://");
      redirects_ += 1;
      // The new address replaces the url this socket's slot used, under the channelBase_[2]
      // rotation. For example, socket 3 is slot 2, and with base 1 and 3 urls it replaces entry 2.
      // The patch download then starts over.
      int j = (channelBase_[2] + slot - 1) % urlCount_;
      patchUrls_[j] = location;
      WriteDebugLog("重定向 url" + std::to_string(j) + ": " + location);
      BeginDownloadPatchexe();
      return;
    }
    WriteDebugLog(Wsk(index) + " 重定向不可用: " + location);
  }
  wsk_[index]->Close();
  char len[32];
  snprintf(len, sizeof len, "%.0f", h.length);
  WriteDebugLog(Wsk(index) + " 下载异常, Status_Code = " + std::to_string(h.code) + ", Content_Type = " + h.type +
                ", Content_Length = " + len + ", Server = " + h.server);
  // This refusal stops the whole updater instead of leaving the other channels to try.
  if (h.code == 499 && Lower(h.text).find("request has been forbidden by antivirus") != std::string::npos) {
    CloseAll();
    EndUpdater("forbidden by antivirus");
    return;
  }
  CountFailure();
}

// States 1, 2 and 6 gather a description file in memory. State 3 passes each piece on to the patch
// writer as it arrives.
void UpdateEngine::RecvFileData(const std::string& data) {
  if (data.empty()) return;
  switch (procType_) {
    case 1:
    case 2:
    case 6: {
      // Bytes past the announced length are not part of the file.
      size_t room = static_cast<size_t>(contentLength_) - recvBuffer_.size();
      // With contentLength_ 1000, 900 bytes buffered and a 300-byte piece, only 100 bytes are
      // appended and the file is complete.
      recvBuffer_.append(data, 0, std::min(room, data.size()));
      if (recvBuffer_.size() < static_cast<size_t>(contentLength_)) return;
      wsk_[winnerIndex_]->Close();
      raceActive_ = false;
      std::string body = recvBuffer_;
      if (procType_ == 1)
        ParseNewInfo(body);
      else if (procType_ == 2)
        ParseVersionInfo(body);
      else
        SaveServerXml(body);
      return;
    }
    case 3:
      WritePatchPiece(data);
      return;
    default:
      return;
  }
}

// A version request that does not fit, or cannot be sent, fails only this channel.
void UpdateEngine::SengMsg_1(int index) {
  std::string bytes, text;
  if (!BuildVersionRequest(g_.spids, localVersion_, &bytes, &text)) {
    WriteDebugLog("SengMsg_1 错误号：6:溢出");
    FailSocket(index);
    return;
  }
  if (int err = wsk_[index]->SendData(bytes)) {
    WriteDebugLog("SengMsg_1 错误号：" + std::to_string(err) + ":" + WinsockErrorText(err));
    FailSocket(index);
    return;
  }
  WriteDebugLog(Wsk(index) + " 请求版本验证信息, " + text);
}

void UpdateEngine::SengMsg_2(int index) {
  std::string bytes = BuildServerListRequest(g_.spids);
  if (int err = wsk_[index]->SendData(bytes)) {
    WriteDebugLog("SengMsg_2 错误号：" + std::to_string(err) + ":" + WinsockErrorText(err));
    FailSocket(index);
    return;
  }
  std::string text;
  // Logged as decimal byte values, each followed by '.'.
  for (char c : bytes) text += std::to_string(static_cast<uint8_t>(c)) + ".";
  WriteDebugLog(Wsk(index) + " 请求服务器列表信息，" + text);
}

// The first even socket to send data becomes the winner, unless its host is marked bad. Its bytes
// are then gathered into binary_ across events.
void UpdateEngine::LaunchNetProtocolMode(int index, const std::string& bytes) {
  if (winnerIndex_ == 0 && !IsErrorHost(index)) {
    winnerIndex_ = index;
    binary_ = BinaryReply();
  }
  // Any other even socket that sends data, including one whose host is marked bad, is failed.
  if (index != winnerIndex_) {
    FailSocket(index);
    WriteDebugLog("LaunchNetProtocolMode " + Wsk(index) + " 指令内容错误, 尝试其他通道");
    return;
  }
  WriteDebugLog(Wsk(index) + " 开始读取数据");
  // If Append refuses the bytes, the state ends outright.
  if (!binary_.Append(bytes)) {
    WriteDebugLog("LaunchNetProtocolMode " + Wsk(index) + " 错误号：9:下标越界");
    wsk_[index]->Close();
    ChangeProcType(9);
    return;
  }
  BinaryResult r = binary_.Parse();
  if (r == BinaryResult::NeedMore) return;
  // A malformed reply frees the race again: winnerIndex_ returns to 0 and this channel counts as
  // failed, so another socket can still win.
  if (r == BinaryResult::Failed) {
    WriteDebugLog(binary_.error);
    wsk_[index]->Close();
    winnerIndex_ = 0;
    WriteDebugLog("LaunchNetProtocolMode " + Wsk(index) + " 指令内容错误, 尝试其他通道");
    CountFailure();
    return;
  }
  wsk_[index]->Close();
  CloseOthers(index);
  WriteDebugLog(Wsk(index) + " 最先返回数据, 关闭其他通道");
  raceActive_ = false;
  // A Version reply goes to RecvMsg_1. Any other complete reply is saved as server.xml.
  if (r == BinaryResult::Version)
    RecvMsg_1(binary_.msgData);
  else
    SaveServerXml(binary_.msgData);
}

void UpdateEngine::RecvMsg_1(const std::string& payload) {
  std::string log = "消息内容：";
  // Only the first kVersionPayloadFixed bytes are logged, as decimal values.
  for (char c : payload.substr(0, kVersionPayloadFixed)) log += std::to_string(static_cast<uint8_t>(c)) + ";";
  WriteDebugLog(log);
  std::string version, digest, file;
  if (!ReadVersionPayload(payload, &version, &digest, &file)) {
    WriteDebugLog("RecvMsg_1 错误号：9:下标越界");
    ChangeProcType(9);
    return;
  }
  serverVersion_ = version;
  serverXmlMd5_ = digest;
  WriteDebugLog("解析消息，服务器版本：" + serverVersion_ + ", Server.xml文件Md5:" + serverXmlMd5_);
  if (!file.empty()) {
    // The per-version file came along: state 2 without its fetch.
    procType_ = 2;
    channelBase_[1] = channelBase_[0];
    raceActive_ = false;
    ParseVersionInfo(file);
    return;
  }
  ChangeProcType(2);
}

void UpdateEngine::SaveServerXml(const std::string& data) {
  WriteDebugLog("server.xml 文件下载完毕");
  std::error_code ec;
  std::filesystem::create_directories(AppFile("serversite"), ec);
  std::string path = AppFile("serversite/server.xml");
  FILE* f = fopen(path.c_str(), "wb");
  // A failed open, a short write and a failed close all count as failure.
  bool ok = f && fwrite(data.data(), 1, data.size(), f) == data.size();
  if (f && fclose(f) != 0) ok = false;
  if (!ok) {
    WriteDebugLog("server.xml 写文件失败");
    ChangeProcType(9);
    return;
  }
  ChangeProcType(7);
}

// The checksum comes from newinfo.xml or from the binary version reply. On a mismatch the file is
// deleted, so a later state 6 race does not find it and skip the download.
void UpdateEngine::VerifyServerXml() {
  std::string path = AppFile("serversite/server.xml");
  if (CheckFileMd5(path, serverXmlMd5_)) {
    WriteDebugLog("验证成功, 可以启动游戏了");
    ChangeProcType(8);
    return;
  }
  WriteDebugLog("验证失败, 删除文件, 重新下载");
  DeleteFileRetry(path);
  ChangeProcType(9);
}

void UpdateEngine::ParseNewInfo(const std::string& bytes) {
  NewInfo info;
  std::string text;
  bool ok = ParseNewInfoBytes(bytes, &info, &text);
  WriteDebugLog("newinfo.xml 文件下载完毕, 文件内容: " + text);
  // Content that cannot be parsed marks the winning host bad for its channel kind, so the next
  // race drops it.
  if (!ok) {
    WriteDebugLog("newinfo.xml 文件解析失败, 尝试重新下载");
    RecordErrorHost(winnerIndex_);
    ChangeProcType(9);
    return;
  }
  serverVersion_ = info.version;
  lowestVersion_ = info.lowestVersion;
  serverXmlMd5_ = info.serverXmlMd5;
  WriteDebugLog("newinfo.xml 文件解析完毕, 版本: " + serverVersion_ + ", Md5: " + serverXmlMd5_ +
                ",low_version：" + lowestVersion_);
  ChangeProcType(2);
}

void UpdateEngine::ParseVersionInfo(const std::string& bytes) {
  VersionInfo v;
  std::string text, error;
  bool ok = ParseVersionInfoBytes(bytes, &v, &text, &error);
  WriteDebugLog("ver*.xml 文件下载完毕, 文件内容: " + text);
  if (!ok) {
    WriteDebugLog("更新包信息文件解析失败, 尝试重新下载 (" + error + ")");
    RecordErrorHost(winnerIndex_);
    ChangeProcType(9);
    return;
  }
  patchName_ = v.name;
  patchMd5_ = v.md5;
  patchLength_ = v.length;
  urlCount_ = v.urlCount;
  char len[32];
  snprintf(len, sizeof len, "%.0f", patchLength_);
  WriteDebugLog("ver*.xml 文件解析完毕, Name: " + patchName_ + ", Md5: " + patchMd5_ + ", Length: " + len +
                ", UrlNum: " + std::to_string(urlCount_) + ",des:" + v.des);
  // A version file that lists no urls means there is no patch to install.
  if (urlCount_ < 1) {
    UpToDate();
    return;
  }
  patchUrls_ = v.urls;
  for (int k = 1; k <= urlCount_; ++k) WriteDebugLog("url" + std::to_string(k) + ": " + patchUrls_[k - 1]);
  WriteDebugLog("存在更新补丁包, 需要更新");
  if (!writeVerInfo(localVersion_, v.des)) WriteDebugLog("writeVerInfo 错误号：5:写文件失败");
  updateFound_ = true;
  // Standalone and install-now runs go straight to the download. Otherwise the user is asked,
  // unless the update is forced.
  if (g_.Standalone() || g_.InstallNow) {
    ChangeProcType(3);
    return;
  }
  HWND board = board_ ? board_->Handle() : 0;
  WriteDebugLog("low_version：" + lowestVersion_ + ",local_version：" + localVersion_);
  if (!Forced()) {
    if (!lowestVersion_.empty()) WriteDebugLog("本地版本比最低版本高，不需要强制更新");
    // The offer waits for the user's answer; without the window nobody would give one.
    if (!PostToMain(WM_UPDATE_STATUS, 1, board)) ChangeProcType(10);
  } else {
    WriteDebugLog("本地版本比最低版本还要低，需要强制更新");
    // A forced update starts downloading at once, and the main window is marked as having
    // answered.
    PostMessage(g_.MainWnd, WM_UPDATE_FORCED, 0, 0);
    ChangeProcType(3);
    if (board_) {
      board_->Show();
      board_->ShowLabels();
    }
    g_.MainAnswered = true;
  }
}

void UpdateEngine::ClearErrorHost() {
  for (int32_t& e : serverUrlErr_) e = 0;
}

// Sockets 2i-1 and 2i share server i: with base 5, sockets 3 and 4 both give (4)/2 - 1 + 5 = 6.
// States with no server rotation give -1.
int UpdateEngine::ErrorHostIndex(int index) const {
  if (index <= 0) return -1;
  int base;
  switch (procType_) {
    case 1: base = channelBase_[0]; break;
    case 2: base = channelBase_[1]; break;
    case 3: case 4: case 5: base = channelBase_[2]; break;
    case 6: case 7: base = channelBase_[3]; break;
    default: return -1;
  }
  return (index + index % 2) / 2 - 1 + base;
}

void UpdateEngine::RecordErrorHost(int index) {
  // Bit 1 marks the HTTP (odd) channel and bit 2 the binary (even) one, so a host can be bad for
  // one protocol only. Entries outside 0..19 are ignored.
  int bit = index % 2 == 1 ? 1 : 2;
  int j = ErrorHostIndex(index);
  if (j < 0 || j > 19) return;
  serverUrlErr_[j] |= bit;
  WriteDebugLog("RecordErrorHost, server_Url_err(" + std::to_string(j) + "), porttype = " + std::to_string(bit));
}

bool UpdateEngine::IsErrorHost(int index) const {
  int bit = index % 2 == 1 ? 1 : 2;
  int j = ErrorHostIndex(index);
  if (j < 0 || j > 19 || !(serverUrlErr_[j] & bit)) return false;
  WriteDebugLog("server_Url_err(" + std::to_string(j) + ") IsErrorHost");
  return true;
}
