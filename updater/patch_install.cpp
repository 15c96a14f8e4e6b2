#include "updater/patch_install.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/proc/process.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"
#include "updater/app_path.h"
#include "updater/cls_check_proc.h"
#include "updater/cls_ini_file.h"
#include "updater/cls_zip.h"
#include "updater/debug_log.h"
#include "updater/patch_container.h"
#include "updater/update_utils.h"

namespace fs = std::filesystem;

void PatchInstallHost::PumpMessages() { ::PumpMessages(); }

namespace {

constexpr int kMainProgramCheckMs = 100;
const char kCloseTitle[] = "请关闭程序再升级";

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Whole-name matching with * (any run) and ? (one character), ignoring ASCII letter case.
bool WildcardMatch(const char* pattern, const char* name) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && lower(*pattern) == lower(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// A staged file takes the permissions of the file it replaces; a new one is executable when it is
// a program (an ELF file or a script), as the programs of the folder must stay runnable.
void SetStagedMode(const std::string& staged, const std::string& target) {
  std::error_code ec;
  fs::file_status old = fs::status(target, ec);
  if (!ec && fs::is_regular_file(old)) {
    fs::permissions(staged, old.permissions(), ec);
    return;
  }
  char magic[4] = {};
  File f(fopen(staged.c_str(), "rb"));
  size_t n = f ? fread(magic, 1, sizeof(magic), f.get()) : 0;
  bool program = (n == 4 && memcmp(magic, "\x7F" "ELF", 4) == 0) || (n >= 2 && memcmp(magic, "#!", 2) == 0);
  if (program)
    fs::permissions(staged, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
}

class Installer {
 public:
  Installer(const std::string& containerPath, PatchInstallHost& host,
            const PatchInstallOptions& options)
      : containerPath_(containerPath), host_(host), options_(options), app_(AppPath() + "/") {}

  InstallResult Run();

 private:
  struct Swap {
    std::string target, old;
    bool hadOld = false;
  };

  void LogError(const char* step, int err, const std::string& detail = "") {
    WriteDebugLog(std::string(step) + " 错误号" + std::to_string(err) + ":" + ErrorText(err) +
                  (detail.empty() ? "" : " " + detail));
  }
  bool CopyIniPart();
  bool WaitForMainProgram();
  bool CreateFolders();
  InstallResult StageFiles();
  bool WriteSlot(const PatchFile& f, const std::string& tmp, size_t index);
  bool SwapFiles();
  void RollBack();
  void reg_dll();
  bool Kill_file();
  bool KillPattern(const std::string& pattern);
  void DropStaged();
  void Finish() { DeleteFileRetry(app_ + "tmpb.ini"); }

  std::string containerPath_;
  PatchInstallHost& host_;
  PatchInstallOptions options_;
  std::string app_;
  File container_;
  uint64_t containerSize_ = 0;
  PatchPlan plan_;
  std::vector<std::string> createdFolders_;
  std::vector<std::string> staged_;  // ".tmp" files written so far
  std::vector<Swap> swaps_;          // files swapped in so far
  std::vector<char> buffer_;
};

bool Installer::CopyIniPart() {
  File ini(fopen((app_ + "tmpb.ini").c_str(), "wb"));
  if (!ini) {
    LogError("Init_f", errno, "tmpb.ini");
    return false;
  }
  if (fseeko(container_.get(), static_cast<off_t>(kPatchIniOffset), SEEK_SET) != 0) clearerr(container_.get());
  char block[kPatchIniBlock];
  for (uint64_t i = 0; i < kPatchIniSize / kPatchIniBlock; ++i) {
    std::fill(std::begin(block), std::end(block), 0);
    if (fread(block, 1, sizeof(block), container_.get()) < sizeof(block)) clearerr(container_.get());
    if (fwrite(block, 1, sizeof(block), ini.get()) != sizeof(block)) {
      LogError("Init_f", errno ? errno : EIO, "tmpb.ini");
      return false;
    }
  }
  if (fclose(ini.release()) != 0) {
    LogError("Init_f", errno, "tmpb.ini");
    return false;
  }
  return true;
}

bool Installer::WaitForMainProgram() {
  cls_CheckProc check;
  std::string mainPath = app_ + kMainProgramName;
  for (int checks = 1;; ++checks) {
    pid_t pid = check.FindProc(kMainProgramName, mainPath);
    if (pid == 0) return true;
    if (checks >= options_.mainProgramChecks) return false;
    // Wakes as soon as that process ends.
    ProcessPtr process = Process::Open(pid);
    if (!process || process->Wait(kMainProgramCheckMs) == WaitResult::Failed) Sleep(kMainProgramCheckMs);
    host_.PumpMessages();
  }
}

bool Installer::CreateFolders() {
  for (const std::string& folder : plan_.folders) {
    std::string full = app_ + folder;
    if (Exists(full)) continue;
    std::error_code ec;
    if (!fs::create_directory(full, ec)) {
      LogError("Init_f", ec.value(), full);
      return false;
    }
    createdFolders_.push_back(full);
  }
  return true;
}

bool Installer::WriteSlot(const PatchFile& f, const std::string& tmp, size_t index) {
  File out(fopen(tmp.c_str(), "wb"));
  if (!out) {
    LogError("Init_f", errno, tmp);
    return false;
  }
  staged_.push_back(tmp);
  if (fseeko(container_.get(), static_cast<off_t>(f.offset), SEEK_SET) != 0) {
    LogError("Init_f", errno, containerPath_);
    return false;
  }
  double n = static_cast<double>(plan_.files.size());
  uint64_t chunks = (f.length + kReleaseChunk - 1) / kReleaseChunk;
  uint64_t left = f.length;
  for (uint64_t k = 1; k <= chunks; ++k) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, kReleaseChunk));
    if (fread(buffer_.data(), 1, want, container_.get()) != want) {
      LogError("Init_f", ferror(container_.get()) ? errno : EIO, containerPath_);
      return false;
    }
    if (fwrite(buffer_.data(), 1, want, out.get()) != want) {
      LogError("Init_f", errno, tmp);
      return false;
    }
    left -= want;
    host_.SetProgress(static_cast<float>(index / n + (static_cast<double>(k) / (chunks + 1)) / n));
  }
  if (fclose(out.release()) != 0) {
    LogError("Init_f", errno, tmp);
    return false;
  }
  return true;
}

InstallResult Installer::StageFiles() {
  buffer_.resize(kReleaseChunk);
  uint32_t t0 = GetTickCount();
  for (size_t i = 0; i < plan_.files.size(); ++i) {
    const PatchFile& f = plan_.files[i];
    WriteDebugLog("正在释放文件：" + f.name);
    host_.ShowStatus("正在释放文件：" + f.name);
    std::string full = app_ + f.name, target = app_ + f.target;
    std::string tmp = full + ".tmp";
    std::vector<std::string> stale = {tmp};
    if (f.packed) stale.push_back(target + ".tmp");
    if (!f.stagedOnly) stale.push_back(target + ".old");
    for (const std::string& path : stale) {
      if (!DeleteFileRetry(path)) {
        host_.ShowMessage("您有程序正在使用:" + path + " 无法完成更新。", kCloseTitle);
        return InstallResult::FileInUse;
      }
    }
    if (!WriteSlot(f, tmp, i)) return InstallResult::Failed;
    if (f.packed) {
      Cls_Zip zip;
      zip.InputFileName = tmp;
      zip.OutputFileName = target + ".tmp";
      zip.IsCompress = false;
      bool unpacked = zip.Decompress();
      staged_.push_back(target + ".tmp");
      DeleteFileRetry(tmp);
      if (!unpacked) {
        WriteDebugLog("Init_f 解压失败 " + f.name + ":" + Cls_Zip::ErrorText(zip.LastError()));
        return InstallResult::Failed;
      }
    }
    if (!f.stagedOnly) SetStagedMode(target + ".tmp", target);
    host_.SetProgress(static_cast<float>(i + 1) / plan_.files.size());
    if (GetTickCount() - t0 >= kReleasePumpMs) {
      t0 = GetTickCount();
      host_.PumpMessages();
    }
  }
  return InstallResult::Installed;
}

bool Installer::SwapFiles() {
  for (const PatchFile& f : plan_.files) {
    if (f.stagedOnly) continue;
    Swap s{app_ + f.target, app_ + f.target + ".old"};
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(s.target, ec))) {
      LogError("Init_f", EISDIR, s.target);
      return false;
    }
    if (Exists(s.target)) {
      fs::rename(s.target, s.old, ec);
      if (ec) {
        LogError("Init_f", ec.value(), s.target);
        return false;
      }
      s.hadOld = true;
    }
    swaps_.push_back(s);
    fs::rename(s.target + ".tmp", s.target, ec);
    if (ec) {
      LogError("Init_f", ec.value(), s.target);
      return false;
    }
  }
  return true;
}

void Installer::RollBack() {
  for (auto it = swaps_.rbegin(); it != swaps_.rend(); ++it) {
    std::error_code ec;
    if (it->hadOld)
      fs::rename(it->old, it->target, ec);
    else
      fs::remove(it->target, ec);
    if (ec) LogError("Init_f", ec.value(), it->target);
  }
  swaps_.clear();
  DropStaged();
  for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) {
    std::error_code ec;
    fs::remove(*it, ec);  // only while empty
  }
}

void Installer::DropStaged() {
  for (const std::string& path : staged_) {
    std::error_code ec;
    fs::remove(path, ec);
  }
  staged_.clear();
}

void Installer::reg_dll() {
  for (const std::string& name : plan_.reggame)
    WriteDebugLog("reg_dll 本平台不注册库，跳过：" + name);
}

bool Installer::KillPattern(const std::string& pattern) {
  size_t slash = pattern.rfind('/');
  std::string folder = app_ + (slash == std::string::npos ? "" : pattern.substr(0, slash + 1));
  std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  bool matched = false, ok = true;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Hidden files go only by a pattern that names them.
    if (name[0] == '.' && namePattern[0] != '.') continue;
    std::error_code typeError;
    if (it->symlink_status(typeError).type() == fs::file_type::directory) continue;
    if (!WildcardMatch(namePattern.c_str(), name.c_str())) continue;
    matched = true;
    std::error_code removeError;
    fs::remove(it->path(), removeError);
    if (removeError) {
      LogError("Kill_file", removeError.value(), it->path().string());
      ok = false;
    }
  }
  if (!matched) LogError("Kill_file", ENOENT, app_ + pattern);
  return ok;
}

bool Installer::Kill_file() {
  bool ok = true;
  for (const std::string& pattern : plan_.kill) ok = KillPattern(pattern) && ok;
  return ok;
}

InstallResult Installer::Run() {
  container_.reset(fopen(containerPath_.c_str(), "rb"));
  std::error_code ec;
  containerSize_ = container_ ? fs::file_size(containerPath_, ec) : 0;
  if (!container_ || ec) {
    LogError("Init_f", container_ ? ec.value() : errno, containerPath_);
    return InstallResult::Failed;
  }
  if (!CopyIniPart()) {
    Finish();
    return InstallResult::Failed;
  }
  Cls_IniFile ini(app_ + "tmpb.ini");
  WriteDebugLog("释放文件数：" + std::to_string(LeadingNumber(ini.GetIniKey("file", "num"))));
  std::string error;
  auto lookup = [&ini](const std::string& section, const std::string& key) {
    return ini.GetIniKey(section, key);
  };
  if (!ReadPatchPlan(lookup, containerSize_, plan_, error)) {
    WriteDebugLog("Init_f 补丁包不能安装：" + error);
    Finish();
    return InstallResult::Refused;
  }
  if (plan_.selfUpdate) WriteDebugLog(std::string("Init_f 更新包含 ") + kUpdaterProgramName);

  if (!WaitForMainProgram()) {
    Finish();
    host_.ShowMessage("程序正在运行,请退出游戏再释放更新包！", kCloseTitle);
    return InstallResult::MainProgramRunning;
  }
  InstallResult staged = CreateFolders() ? StageFiles() : InstallResult::Failed;
  if (staged != InstallResult::Installed || !SwapFiles()) {
    RollBack();
    Finish();
    return staged == InstallResult::Installed ? InstallResult::Failed : staged;
  }
  container_.reset();
  // Committed: the old files go, and a ".xxx" file never stays beside what it unpacked to.
  for (const Swap& s : swaps_)
    if (s.hadOld) DeleteFileRetry(s.old);
  for (const PatchFile& f : plan_.files)
    if (f.packed) DeleteFileRetry(app_ + f.name);
  staged_.clear();  // what is left of them ("ver.ini.tmp", "Thumbs.db.tmp") stays
  host_.SetProgress(1);

  reg_dll();
  bool killed = Kill_file();
  Finish();
  if (!killed) return InstallResult::Failed;
  if (!plan_.version.empty()) {
    Cls_IniFile ver(app_ + "ver.ini");
    if (!ver.WriteIniKey("ver", "ver", plan_.version)) {
      LogError("Init_f", EIO, app_ + "ver.ini");
      return InstallResult::Failed;
    }
  }
  if (!plan_.selfUpdate) return InstallResult::Installed;

  host_.HideWindows();
  SpawnOptions restart;
  restart.program = app_ + kUpdaterProgramName;
  restart.argv = {kUpdaterProgramName, "reshell"};
  std::string spawnError;
  if (!Spawn(restart, &spawnError)) {
    WriteDebugLog(std::string("Init_f 错误号:") + spawnError + " " + restart.program);
    return InstallResult::Installed;
  }
  WriteDebugLog(std::string("〔") + kUpdaterProgramName + "〕unpack finished shell " +
                kUpdaterProgramName);
  host_.QuitEngine();
  return InstallResult::SelfUpdated;
}

}  // namespace

InstallResult Init_f(const std::string& containerPath, PatchInstallHost& host,
                     const PatchInstallOptions& options) {
  Installer installer(containerPath, host, options);
  return installer.Run();
}
