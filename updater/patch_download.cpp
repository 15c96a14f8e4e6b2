// The engine's patch: the download race of state 3 with resume, each body piece written in
// place, and the MD5 check of state 4.
#include <cmath>
#include <filesystem>

#include "platform/sys/disk_space.h"
#include "platform/sys/tick.h"
#include "updater/app_path.h"
#include "updater/debug_log.h"
#include "updater/md5_check.h"
#include "updater/update_engine.h"
#include "updater/update_http.h"
#include "updater/update_utils.h"

// The download is kept under "patch/" in the program folder.
std::string UpdateEngine::PatchPath() const { return AppFile("patch/" + patchName_); }

// The pointer is reset so that the next WritePatchPiece reopens the file.
void UpdateEngine::ClosePatchFile() {
  if (patchFile_) fclose(patchFile_);
  patchFile_ = nullptr;
}

void UpdateEngine::BeginDownloadPatchexe() {
  std::error_code ec;
  std::filesystem::create_directories(AppFile("patch"), ec);
  ClosePatchFile();
  patchOffset_ = 0;
  // An existing file's size becomes the resume offset. An equal size goes straight to
  // verification, a larger one is deleted and restarted from 0, and a smaller one resumes.
  if (FileExists(PatchPath(), patchName_)) {
    patchOffset_ = init_file(PatchPath());
    WriteDebugLog("本地存在更新包");
    if (patchOffset_ == patchLength_) {
      WriteDebugLog("更新包大小符合, 开始验证");
      ChangeProcType(4);
      return;
    }
    if (patchOffset_ > patchLength_) {
      WriteDebugLog("更新包大小不正确,  删除,  重新下载");
      DeleteFileRetry(PatchPath());
      patchOffset_ = 0;
    } else {
      WriteDebugLog("更新包不完整,  启用断点续传方式下载");
    }
  }
  WriteDebugLog("##开始下载 patch*.exe 文件......");
  winnerIndex_ = channelCount_ = failedCount_ = 0;
  CloseAll();
  struct Start {
    int index;
    std::string host;
    int port;
  };
  std::vector<Start> starts;
  // Up to five channels are started, beginning at channelBase_[2] and wrapping. With urlCount_=3
  // and a base of 2, j is 2, then 0, then 1, on channels 1, 3 and 5. An unparsable URL is skipped
  // and not counted.
  for (int i = 1; i <= 5 && i <= urlCount_; ++i) {
    int j = (channelBase_[2] + i - 1) % urlCount_;
    std::string host;
    int port = 0;
    if (j >= static_cast<int>(patchUrls_.size()) || !SplitUrl(patchUrls_[j], &host, &port)) continue;
    patchPaths_[i - 1] = UrlPath(patchUrls_[j]);
    starts.push_back({2 * i - 1, host, port});
    channelCount_ += 1;
  }
  if (channelCount_ == 0) {
    WriteDebugLog("没有可用的下载地址");
    ChangeProcType(9);
    return;
  }
  raceActive_ = true;
  raceWatch_.Start(MonotonicMs());
  for (const Start& s : starts) {
    // Connecting may change the engine's state, so starting stops once it has ended, left state 3
    // or has an action pending.
    if (ended_ || procType_ != 3 || actionPending_) break;
    ConnectChannel(s.index, s.host, s.port);
  }
}

void UpdateEngine::WritePatchPiece(const std::string& data) {
  // The file is opened on the first piece; "r+b" keeps the bytes a resume relies on, and "w+b"
  // creates the file when it is missing.
  if (!patchFile_) {
    uint64_t free = 0;
    // When free space cannot be read, the download goes on.
    if (DiskFreeBytesForUser(AppPath(), &free) && static_cast<double>(free) < patchLength_) {
      if (board_) board_->ShowMessage("硬盘空间不足，请清理硬盘后重试！", ProgramTitle());
      EndUpdater("disk full");
      return;
    }
    patchFile_ = fopen(PatchPath().c_str(), "r+b");
    if (!patchFile_) patchFile_ = fopen(PatchPath().c_str(), "w+b");
    if (!patchFile_) {
      WriteDebugLog("RecvFileData 错误号：" + std::to_string(errno) + ":" + ErrorText(errno));
      wsk_[winnerIndex_]->Close();
      ChangeProcType(9);
      return;
    }
  }
  // Nothing is written past the announced length.
  double room = patchLength_ - patchOffset_;
  size_t n = room <= 0 ? 0 : static_cast<size_t>(std::min<double>(room, static_cast<double>(data.size())));
  if (n > 0) {
    // Every piece seeks to patchOffset_, so writes land at the resume position.
    if (fseeko(patchFile_, static_cast<off_t>(patchOffset_), SEEK_SET) != 0 ||
        fwrite(data.data(), 1, n, patchFile_) != n) {
      int err = errno;
      WriteDebugLog("RecvFileData 错误号：" + std::to_string(err) + ":" + ErrorText(err));
      wsk_[winnerIndex_]->Close();
      ChangeProcType(9);
      return;
    }
    patchOffset_ += static_cast<double>(n);
  }
  if (board_) board_->SetNetText(FileSize2Str(patchOffset_) + "/" + FileSize2Str(patchLength_));
  // A zero announced length shows as complete.
  SetProgressValue(g_.Standalone() ? BoardSelector() : 1, patchLength_ > 0 ? patchOffset_ / patchLength_ : 1);
  // At the full length the winning channel and the race end, and the file is flushed and closed
  // before state 4 reads it.
  if (patchOffset_ >= patchLength_) {
    wsk_[winnerIndex_]->Close();
    raceActive_ = false;
    bool flushed = fflush(patchFile_) == 0;
    ClosePatchFile();
    if (!flushed) {
      WriteDebugLog("RecvFileData 错误号：5:写文件失败");
      ChangeProcType(9);
      return;
    }
    WriteDebugLog("更新补丁包" + patchName_ + "下载完毕");
    ChangeProcType(4);
  }
}

void UpdateEngine::VerifyPatch() {
  // A mismatch deletes the file, so the next attempt downloads it from the start.
  if (CheckFileMd5(PatchPath(), patchMd5_)) {
    WriteDebugLog("验证成功");
    ChangeProcType(5);
    return;
  }
  WriteDebugLog("验证失败, 删除文件, 重新下载");
  DeleteFileRetry(PatchPath());
  ChangeProcType(9);
}
