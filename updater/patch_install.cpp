#include "updater/patch_install.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "platform/proc/process.h"
#include "platform/sys/file_io.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"
#include "updater/app_path.h"
#include "updater/cls_check_proc.h"
#include "updater/cls_ini_file.h"
#include "updater/cls_zip.h"
#include "updater/debug_log.h"
#include "updater/install_journal.h"
#include "updater/patch_container.h"
#include "updater/update_utils.h"
#include "updater/version_text.h"

namespace fs = std::filesystem;

void PatchInstallHost::PumpMessages() { ::PumpMessages(); }

namespace {

constexpr int kMainProgramCheckMs = 100;
constexpr unsigned kLockPollMs = 50;  // a bounded wait for the folder's lock tries this often
constexpr int kWaitForever = -1;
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

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

std::string ParentOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// Whether the resolved `path` is the resolved `folder` or lies below it.
bool IsWithin(const std::string& path, const std::string& folder) {
  return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

void LogError(const char* step, int err, const std::string& detail = "") {
  WriteDebugLog(std::string(step) + " 错误号" + std::to_string(err) + ":" + ErrorText(err) +
                (detail.empty() ? "" : " " + detail));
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

// The folder's lock: one installation or recovery at a time in the program folder.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Takes it, waiting up to waitMs (kWaitForever: as long as it takes) for another process to
  // let it go; false when that did not happen or the folder cannot be opened.
  bool Take(const std::string& folder, int waitMs) {
    Release();
    if (waitMs == kWaitForever) {
      fd_ = fileio::LockFolder(folder, true);
      return fd_ >= 0;
    }
    for (uint64_t end = MonotonicMs() + static_cast<uint64_t>(waitMs);;) {
      fd_ = fileio::LockFolder(folder, false);
      if (fd_ >= 0 || errno != EWOULDBLOCK || MonotonicMs() >= end) return fd_ >= 0;
      Sleep(kLockPollMs);
    }
  }
  void Release() {
    if (fd_ >= 0) fileio::Close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A process of the program folder's main program other than `except`; 0 when none runs.
pid_t MainProgramProcess(const std::string& app, pid_t except = 0) {
  return cls_CheckProc().FindProc(kMainProgramName, app + kMainProgramName, except);
}

bool SyncFolders(const std::set<std::string>& folders) {
  bool ok = true;
  for (const std::string& folder : folders) {
    if (!fileio::SyncFolder(folder)) {
      LogError("Init_f", errno, folder);
      ok = false;
    }
  }
  return ok;
}

std::vector<PatchFile> FilesOf(const InstallJournal& j) {
  std::vector<PatchFile> files;
  for (const InstallJournal::Entry& e : j.files) files.push_back(DescribePatchFile(e.name));
  return files;
}

// What an installation changes in the program folder, each step safe to repeat: the installer
// runs them, and so does the recovery at the next start when an installation was cut short.
class FolderChanges {
 public:
  FolderChanges(const std::string& app, const std::function<void(const std::string&)>& beforeStep)
      : app_(app), beforeStep_(beforeStep) {}

  // Swaps the entry's staged file in; the old one keeps its name with ".old" appended.
  bool SwapIn(const PatchFile& f, bool hadOld);
  // Undoes SwapIn (the staged files are Unstage's).
  void PutBack(const PatchFile& f, bool hadOld);
  // Undoes the staging: every entry's staged files, then the folders the installation created
  // (newest first, each only while it is empty).
  void Unstage(const std::vector<PatchFile>& files, const std::vector<std::string>& folders);
  // After the swap: the ".old" and ".xxx" files go, then the [kill] files and "tmpb.ini"; the
  // journal turns to "version", so that the [kill] list runs once, whatever becomes of
  // "ver.ini"; then "ver.ini" takes the version. A journal at "version" only has "ver.ini"
  // written. False only when "ver.ini" could not be written (the journal stays).
  bool Finish(InstallJournal& journal, const std::string& journalPath);
  void RemoveIniCopy();
  // The folders that hold the entries' targets.
  std::set<std::string> TargetFolders(const std::vector<PatchFile>& files) const;

 private:
  void Step(const std::string& what) {
    if (beforeStep_) beforeStep_(what);
  }
  // The ".old" files of the swap and the ".xxx" files that were unpacked.
  void RemoveLeftovers(const std::vector<PatchFile>& files);
  void Kill_file(const std::vector<PatchFile>& files, const std::vector<std::string>& kill);

  std::string app_;
  std::function<void(const std::string&)> beforeStep_;
};

bool FolderChanges::SwapIn(const PatchFile& f, bool hadOld) {
  std::string target = app_ + f.target, tmp = target + ".tmp", old = target + ".old";
  if (!Exists(tmp)) return true;  // swapped in already
  // A folder in the file's place is never moved aside: the swap fails (and what it swapped in
  // before goes back).
  if (IsFolder(target)) {
    LogError("Init_f", EISDIR, target);
    return false;
  }
  std::error_code ec;
  if (hadOld && !Exists(old) && Exists(target)) {
    Step("link " + f.target);
    // A second name keeps the old file, so the target never goes missing, not even for a moment.
    if (!fileio::LinkFile(target, old)) {
      fs::rename(target, old, ec);  // a file system without hard links
      if (ec) {
        LogError("Init_f", ec.value(), target);
        return false;
      }
    }
  }
  Step("swap " + f.target);
  fs::rename(tmp, target, ec);
  if (ec) {
    LogError("Init_f", ec.value(), target);
    return false;
  }
  return true;
}

void FolderChanges::PutBack(const PatchFile& f, bool hadOld) {
  std::string target = app_ + f.target, tmp = target + ".tmp", old = target + ".old";
  std::error_code ec;
  if (hadOld) {
    if (Exists(old)) {
      // Still two names of the old file when the swap was cut short before its rename.
      if (fs::equivalent(old, target, ec))
        fs::remove(old, ec);
      else
        fs::rename(old, target, ec);
    }
  } else if (!Exists(tmp) && Exists(target)) {
    fs::remove(target, ec);
  }
  if (ec) LogError("Init_f", ec.value(), target);
}

void FolderChanges::Unstage(const std::vector<PatchFile>& files, const std::vector<std::string>& folders) {
  std::error_code ec;
  for (const PatchFile& f : files)
    for (const std::string& name : StagedNamesOf(f)) fs::remove(app_ + name, ec);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (IsFolder(app_ + *it)) fs::remove(app_ + *it, ec);  // only while empty
}

void FolderChanges::RemoveIniCopy() {
  std::error_code ec;
  fs::remove(app_ + kPatchIniCopyName, ec);
}

std::set<std::string> FolderChanges::TargetFolders(const std::vector<PatchFile>& files) const {
  std::set<std::string> folders;
  for (const PatchFile& f : files) folders.insert(ParentOf(app_ + f.target));
  return folders;
}

void FolderChanges::Kill_file(const std::vector<PatchFile>& files, const std::vector<std::string>& kill) {
  // A pattern never takes the programs, their libraries, the settings of "ini/", the version, the
  // journal, nor what this patch has just installed: without them nothing could repair the folder.
  std::vector<std::string> kept = {kMainProgramName, kUpdaterProgramName, kWorkerProgramName,
                                   kMd5LibraryName,  kMd5LibraryCopy,     "ver.ini",
                                   kInstallJournalName};
  for (const PatchFile& f : files) kept.push_back(f.stagedOnly ? f.name + ".tmp" : f.target);
  std::error_code ec;
  const std::string ini = fs::weakly_canonical(app_ + "ini", ec).string();
  for (const std::string& pattern : kill) {
    size_t slash = pattern.rfind('/');
    std::string folder = app_ + (slash == std::string::npos ? "" : pattern.substr(0, slash + 1));
    std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    std::error_code folderError;
    if (IsWithin(fs::weakly_canonical(folder, folderError).string(), ini)) {
      WriteDebugLog("Kill_file 跳过 " + pattern + "：不删除 ini 中的文件");
      continue;
    }
    bool matched = false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      // Hidden files go only by a pattern that names them; folders, and links to them, never.
      if (name[0] == '.' && namePattern[0] != '.') continue;
      std::error_code typeError;
      if (it->symlink_status(typeError).type() == fs::file_type::directory || it->is_directory(typeError)) continue;
      if (!WildcardMatch(namePattern.c_str(), name.c_str())) continue;
      matched = true;
      bool keep = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
        std::error_code same;
        return fs::equivalent(it->path(), app_ + k, same);
      });
      if (keep) {
        WriteDebugLog("Kill_file 跳过 " + it->path().string() + "：程序、版本或本次更新的文件不删除");
        continue;
      }
      Step("kill " + it->path().string());
      std::error_code removeError;
      fs::remove(it->path(), removeError);
      // A file that stays is only logged: the installation is complete without its removal.
      if (removeError) LogError("Kill_file", removeError.value(), it->path().string());
    }
    if (!matched) LogError("Kill_file", ENOENT, app_ + pattern);
  }
}

bool FolderChanges::Finish(InstallJournal& journal, const std::string& journalPath) {
  if (journal.state != InstallJournal::State::Version) {
    std::vector<PatchFile> files = FilesOf(journal);
    RemoveLeftovers(files);
    Kill_file(files, journal.kill);
    RemoveIniCopy();
    journal.state = InstallJournal::State::Version;
    Step("journal version");
    if (!WriteInstallJournal(journalPath, journal)) LogError("Init_f", errno ? errno : EIO, journalPath);
  }
  // In its plain spelling: the next check asks for the version file of the same version that
  // the comparisons see ("01.000.0.004" would be looked up as it is written).
  const std::string version = PlainVersion(journal.version);
  if (version.empty()) return true;
  Step("version " + version);
  if (!Cls_IniFile(app_ + "ver.ini").WriteIniKey("ver", "ver", version) || !fileio::SyncFolder(app_)) {
    LogError("Init_f", errno ? errno : EIO, app_ + "ver.ini");
    return false;
  }
  return true;
}

void FolderChanges::RemoveLeftovers(const std::vector<PatchFile>& files) {
  for (const PatchFile& f : files) {
    std::error_code ec;
    // A ".xxx" file never stays beside what it unpacked to.
    for (const std::string& gone : {f.stagedOnly ? std::string() : f.target + ".old", f.packed ? f.name : std::string()}) {
      if (gone.empty() || !Exists(app_ + gone)) continue;
      Step("remove " + gone);
      fs::remove(app_ + gone, ec);
      if (ec) LogError("Init_f", ec.value(), app_ + gone);
    }
  }
}

// Undoes a swap that has begun: the journal says so first, so that an interruption goes on
// undoing rather than finishing.
void RollBack(FolderChanges& changes, InstallJournal& journal, const std::string& journalPath) {
  journal.state = InstallJournal::State::Rollback;
  if (!WriteInstallJournal(journalPath, journal)) LogError("Init_f", errno ? errno : EIO, journalPath);
  std::vector<PatchFile> files = FilesOf(journal);
  for (size_t i = files.size(); i-- > 0;)
    if (!files[i].stagedOnly) changes.PutBack(files[i], journal.files[i].hadOld);
  changes.Unstage(files, journal.folders);
}

// Finishes or undoes the installation that the journal describes; the folder lock is held.
InstallRecovery RecoverLocked(const std::string& app) {
  std::string journalPath = app + kInstallJournalName;
  FolderChanges changes(app, nullptr);
  if (!Exists(journalPath)) {
    changes.RemoveIniCopy();  // of an installation cut short before its first change
    return InstallRecovery::Nothing;
  }
  InstallJournal journal;
  if (!ReadInstallJournal(journalPath, &journal)) {
    WriteDebugLog(std::string("Init_f 无法读取 ") + kInstallJournalName + ", 不恢复");
    return InstallRecovery::Failed;
  }
  std::vector<PatchFile> files = FilesOf(journal);
  InstallRecovery result = InstallRecovery::Undone;
  switch (journal.state) {
    case InstallJournal::State::Staging:
      changes.Unstage(files, journal.folders);
      break;
    case InstallJournal::State::Swap: {
      bool swapped = true;
      for (size_t i = 0; i < files.size() && swapped; ++i)
        swapped = files[i].stagedOnly || changes.SwapIn(files[i], journal.files[i].hadOld);
      if (!swapped) {
        RollBack(changes, journal, journalPath);
        break;
      }
      SyncFolders(changes.TargetFolders(files));
      if (!changes.Finish(journal, journalPath)) return InstallRecovery::Failed;
      result = InstallRecovery::Finished;
      break;
    }
    case InstallJournal::State::Version:
      if (!changes.Finish(journal, journalPath)) return InstallRecovery::Failed;
      result = InstallRecovery::Finished;
      break;
    case InstallJournal::State::Rollback:
      RollBack(changes, journal, journalPath);
      break;
  }
  changes.RemoveIniCopy();
  if (!RemoveInstallJournal(app.substr(0, app.size() - 1))) LogError("Init_f", errno ? errno : EIO, journalPath);
  WriteDebugLog(result == InstallRecovery::Finished ? "Init_f 上次中断的安装已完成, 版本 " + journal.version
                                                    : std::string("Init_f 上次中断的安装已撤销"));
  return result;
}

class Installer {
 public:
  Installer(const std::string& containerPath, PatchInstallHost& host,
            const PatchInstallOptions& options)
      : containerPath_(containerPath),
        host_(host),
        options_(options),
        app_(AppPath() + "/"),
        changes_(app_, options.beforeStep) {}

  InstallResult Run();

 private:
  void Step(const std::string& what) {
    if (options_.beforeStep) options_.beforeStep(what);
  }
  std::string JournalPath() const { return app_ + kInstallJournalName; }
  InstallResult ReadPlan();
  bool CopyIniPart(std::string& part);
  bool NamesStayInside(std::string& error) const;
  InstallResult TakeFolder(FolderLock& lock);
  bool CreateFolders();
  InstallResult StageFiles();
  bool WriteSlot(const PatchFile& f, const std::string& tmp, size_t index, bool durable);
  bool SwapFiles();
  void Undo();
  void reg_dll();

  std::string containerPath_;
  PatchInstallHost& host_;
  PatchInstallOptions options_;
  std::string app_;
  FolderChanges changes_;
  File container_;
  uint64_t containerSize_ = 0;
  PatchPlan plan_;
  InstallJournal journal_;
  std::set<std::string> stagedFolders_;  // folders whose entries must reach the disk
  std::vector<char> buffer_;
};

bool Installer::CopyIniPart(std::string& part) {
  std::string path = app_ + kPatchIniCopyName;
  File ini(fopen(path.c_str(), "wb"));
  if (!ini) {
    LogError("Init_f", errno, path);
    return false;
  }
  if (fseeko(container_.get(), static_cast<off_t>(kPatchIniOffset), SEEK_SET) != 0) clearerr(container_.get());
  char block[kPatchIniBlock];
  for (uint64_t i = 0; i < kPatchIniSize / kPatchIniBlock; ++i) {
    std::fill(std::begin(block), std::end(block), 0);
    if (fread(block, 1, sizeof(block), container_.get()) < sizeof(block)) clearerr(container_.get());
    part.append(block, sizeof(block));
    if (fwrite(block, 1, sizeof(block), ini.get()) != sizeof(block)) {
      LogError("Init_f", errno ? errno : EIO, path);
      return false;
    }
  }
  if (fclose(ini.release()) != 0) {
    LogError("Init_f", errno, path);
    return false;
  }
  return true;
}

// Names are checked as text by the plan; here where they lead: a folder of the program that is a
// symbolic link to a place outside it must not carry the patch's writes or deletions there.
bool Installer::NamesStayInside(std::string& error) const {
  std::error_code ec;
  std::string root = fs::canonical(AppPath(), ec).string();
  if (ec) {
    error = "the program folder cannot be resolved: " + ec.message();
    return false;
  }
  auto inside = [&](const std::string& name) {
    fs::path parent = fs::path(name).parent_path();
    if (parent.empty()) return true;
    std::error_code e;
    std::string real = fs::weakly_canonical(fs::path(app_) / parent, e).string();
    return !e && IsWithin(real, root);
  };
  auto outside = [&](const char* section, const std::string& name) {
    error = std::string("[") + section + "] " + name + " leads outside the program folder through a symbolic link";
    return false;
  };
  for (const std::string& folder : plan_.folders)
    if (!inside(folder)) return outside("folder", folder);
  for (const PatchFile& f : plan_.files)
    if (!inside(f.name)) return outside("file", f.name);
  for (const std::string& pattern : plan_.kill)
    if (!inside(pattern)) return outside("kill", pattern);
  return true;
}

// Waits for the main program to end and takes the folder's lock once it has. The lock is never
// held while the main program runs, so a main program that starts meanwhile never waits on this
// installation; one that starts after the lock was taken waits at its start until it is let go.
InstallResult Installer::TakeFolder(FolderLock& lock) {
  for (int checks = 1;; ++checks) {
    if (!lock.Take(AppPath(), kWaitForever)) {
      LogError("Init_f", errno, AppPath());
      return InstallResult::Failed;
    }
    pid_t pid = MainProgramProcess(app_);
    if (pid == 0) return InstallResult::Installed;
    lock.Release();
    if (checks >= options_.mainProgramChecks) {
      host_.ShowMessage("程序正在运行,请退出游戏再释放更新包！", kCloseTitle);
      return InstallResult::MainProgramRunning;
    }
    // Wakes as soon as that process ends.
    ProcessPtr process = Process::Open(pid);
    if (!process || process->Wait(kMainProgramCheckMs) == WaitResult::Failed) Sleep(kMainProgramCheckMs);
    host_.PumpMessages();
  }
}

bool Installer::CreateFolders() {
  for (const std::string& folder : journal_.folders) {
    std::string full = app_ + folder;
    if (Exists(full)) continue;
    Step("folder " + folder);
    std::error_code ec;
    if (!fs::create_directory(full, ec)) {
      LogError("Init_f", ec.value(), full);
      return false;
    }
    stagedFolders_.insert(ParentOf(full));
  }
  return true;
}

bool Installer::WriteSlot(const PatchFile& f, const std::string& tmp, size_t index, bool durable) {
  File out(fopen(tmp.c_str(), "wb"));
  if (!out) {
    LogError("Init_f", errno, tmp);
    return false;
  }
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
  if (durable && (fflush(out.get()) != 0 || !fileio::SyncFd(fileno(out.get())))) {
    LogError("Init_f", errno, tmp);
    return false;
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
    std::string tmp = app_ + f.name + ".tmp", staged = app_ + f.target + ".tmp";
    std::vector<std::string> stale = StagedNamesOf(f);
    if (!f.stagedOnly) stale.push_back(f.target + ".old");
    for (const std::string& name : stale) {
      if (!DeleteFileRetry(app_ + name)) {
        host_.ShowMessage("您有程序正在使用:" + app_ + name + " 无法完成更新。", kCloseTitle);
        return InstallResult::FileInUse;
      }
    }
    Step("stage " + f.name);
    if (!WriteSlot(f, tmp, i, !f.packed)) return InstallResult::Failed;
    if (f.packed) {
      Cls_Zip zip;
      zip.InputFileName = tmp;
      zip.OutputFileName = staged;
      zip.IsCompress = false;
      bool unpacked = zip.Decompress();
      DeleteFileRetry(tmp);
      if (!unpacked) {
        WriteDebugLog("Init_f 解压失败 " + f.name + ":" + Cls_Zip::ErrorText(zip.LastError()));
        return InstallResult::Failed;
      }
      if (!fileio::SyncFile(staged)) {
        LogError("Init_f", errno, staged);
        return InstallResult::Failed;
      }
    }
    if (!f.stagedOnly) SetStagedMode(staged, app_ + f.target);
    stagedFolders_.insert(ParentOf(staged));
    host_.SetProgress(static_cast<float>(i + 1) / plan_.files.size());
    if (GetTickCount() - t0 >= kReleasePumpMs) {
      t0 = GetTickCount();
      host_.PumpMessages();
    }
  }
  return InstallResult::Installed;
}

bool Installer::SwapFiles() {
  for (size_t i = 0; i < plan_.files.size(); ++i) {
    const PatchFile& f = plan_.files[i];
    if (!f.stagedOnly && !changes_.SwapIn(f, journal_.files[i].hadOld)) return false;
  }
  return SyncFolders(changes_.TargetFolders(plan_.files));
}

void Installer::Undo() {
  changes_.Unstage(plan_.files, journal_.folders);
  changes_.RemoveIniCopy();
  if (!RemoveInstallJournal(AppPath())) LogError("Init_f", errno ? errno : EIO, JournalPath());
}

void Installer::reg_dll() {
  for (const std::string& name : plan_.reggame)
    WriteDebugLog("reg_dll 本平台不注册库，跳过：" + name);
}

// Reads the plan from the container's INI part (its copy "tmpb.ini" goes once read) and refuses
// what must not be installed.
InstallResult Installer::ReadPlan() {
  // Another installation writes "tmpb.ini" too.
  FolderLock lock;
  if (!lock.Take(AppPath(), kWaitForever)) {
    LogError("Init_f", errno, AppPath());
    return InstallResult::Failed;
  }
  container_.reset(fopen(containerPath_.c_str(), "rb"));
  std::error_code ec;
  containerSize_ = container_ ? fs::file_size(containerPath_, ec) : 0;
  if (!container_ || ec) {
    LogError("Init_f", container_ ? ec.value() : errno, containerPath_);
    return InstallResult::Failed;
  }
  std::string part;
  if (!CopyIniPart(part)) {
    changes_.RemoveIniCopy();
    return InstallResult::Failed;
  }
  Cls_IniFile ini(app_ + kPatchIniCopyName);
  WriteDebugLog("释放文件数：" + std::to_string(LeadingNumber(ini.GetIniKey("file", "num"))));
  std::string error;
  auto lookup = [&ini](const std::string& section, const std::string& key) {
    return ini.GetIniKey(section, key);
  };
  bool whole = IniPartIsWhole(part);
  if (!whole) error = "the INI part is cut short (a zero byte inside its text, or no end)";
  bool planned = whole && ReadPatchPlan(lookup, containerSize_, plan_, error) && NamesStayInside(error);
  changes_.RemoveIniCopy();
  if (!planned) {
    WriteDebugLog("Init_f 补丁包不能安装：" + error);
    return InstallResult::Refused;
  }
  if (plan_.selfUpdate) WriteDebugLog(std::string("Init_f 更新包含 ") + kUpdaterProgramName);
  return InstallResult::Installed;
}

InstallResult Installer::Run() {
  InstallResult planned = ReadPlan();
  if (planned != InstallResult::Installed) return planned;
  FolderLock lock;
  InstallResult taken = TakeFolder(lock);
  if (taken != InstallResult::Installed) return taken;
  // An earlier installation cut short is settled first.
  RecoverLocked(app_);
  // Decided once the main program has ended: the caller starts it again, and only one may run.
  if (options_.acceptsVersion && !options_.acceptsVersion(plan_.version)) {
    WriteDebugLog("Init_f 补丁包版本 " + plan_.version + " 不安装");
    return InstallResult::NotNewer;
  }

  // From the first change on, the journal tells the next start how to settle an interruption.
  journal_.version = plan_.version;
  journal_.kill = plan_.kill;
  for (const std::string& folder : plan_.folders)
    if (!Exists(app_ + folder)) journal_.folders.push_back(folder);
  for (const PatchFile& f : plan_.files) journal_.files.push_back({f.name, false});
  Step("journal staging");
  if (!WriteInstallJournal(JournalPath(), journal_)) {
    LogError("Init_f", errno ? errno : EIO, JournalPath());
    return InstallResult::Failed;
  }
  InstallResult staged = CreateFolders() ? StageFiles() : InstallResult::Failed;
  // Every staged file is on the disk before the journal lets the next start finish the swap.
  if (staged == InstallResult::Installed && !SyncFolders(stagedFolders_)) staged = InstallResult::Failed;
  for (size_t i = 0; staged == InstallResult::Installed && i < plan_.files.size(); ++i) {
    const PatchFile& f = plan_.files[i];
    if (f.stagedOnly) continue;
    journal_.files[i].hadOld = Exists(app_ + f.target);
  }
  if (staged == InstallResult::Installed) {
    journal_.state = InstallJournal::State::Swap;
    Step("journal swap");
    if (!WriteInstallJournal(JournalPath(), journal_)) {
      LogError("Init_f", errno ? errno : EIO, JournalPath());
      staged = InstallResult::Failed;
    }
  }
  if (staged != InstallResult::Installed) {
    Undo();
    return staged;
  }
  container_.reset();
  if (!SwapFiles()) {
    RollBack(changes_, journal_, JournalPath());
    if (!RemoveInstallJournal(AppPath())) LogError("Init_f", errno ? errno : EIO, JournalPath());
    return InstallResult::Failed;
  }
  host_.SetProgress(1);

  reg_dll();
  // "ver.ini" that cannot be written leaves the journal: the next start writes it.
  if (!changes_.Finish(journal_, JournalPath())) return InstallResult::Failed;
  Step("journal removed");
  if (!RemoveInstallJournal(AppPath())) LogError("Init_f", errno ? errno : EIO, JournalPath());
  if (!plan_.selfUpdate) return InstallResult::Installed;

  host_.HideWindows();
  SpawnOptions restart;
  restart.program = app_ + kUpdaterProgramName;
  restart.argv = {kUpdaterProgramName, "reshell"};
  if (options_.restartEnvironment) restart.environment = options_.restartEnvironment(plan_.version);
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

InstallRecovery RecoverInterruptedInstall(unsigned waitMs) {
  std::string app = AppPath();
  if (!Exists(app + "/" + kInstallJournalName) && !Exists(app + "/" + kPatchIniCopyName))
    return InstallRecovery::Nothing;
  FolderLock lock;
  if (!lock.Take(app, 0)) {
    if (waitMs == 0) return InstallRecovery::Busy;
    WriteDebugLog("Init_f 另一个进程正在安装更新, 等待");
    if (!lock.Take(app, static_cast<int>(waitMs))) {
      WriteDebugLog("Init_f 等待安装结束超时");
      return InstallRecovery::Busy;
    }
  }
  // Files that a running program uses are not changed under it.
  if (MainProgramProcess(app + "/", GetCurrentProcessId()) != 0) {
    WriteDebugLog("Init_f 程序正在运行, 上次中断的安装留待以后完成");
    return InstallRecovery::Deferred;
  }
  return RecoverLocked(app + "/");
}
