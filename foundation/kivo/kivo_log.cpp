/*
 * Keeps one process-wide Library holding the registry of named logs, the table of open log files,
 * the remote upload queues, a shared line buffer and a worker thread, all guarded by one mutex. A
 * write takes that mutex, checks that the library is running and the log enabled, formats the line
 * into the shared buffer and hands it to each output the log's OutFlag selects. The worker
 * re-reads file-based configurations and gathers queued lines into batches under the lock, then
 * sends them without it. InitLog must precede CreateLog; UninitLog joins the worker before it
 * deletes the logs and closes the files.
 */
#include "foundation/kivo/kivo_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/kivo/kivo_support.h"
#include "foundation/kivo/log_upload.h"
#include "foundation/kivo/machine_id.h"

namespace KivoUtil {

// The process-wide state. `lock` guards everything but `stop` and `worker`, which belong to
// InitLog/UninitLog.
struct Library {
  std::mutex lock;
  // Owns every log; pointers handed out by GetLog point into these entries until Shutdown clears
  // the map.
  std::map<std::string, std::unique_ptr<BaseLog>> registry;
  std::map<std::string, int> files;  // log file path -> handle, shared by the logs writing there
  UploadQueue textQueue;
  UploadQueue binQueue;
  bool initialised = false;
  std::vector<char> lineBuffer;  // kLineBufferSize bytes while initialised
  std::vector<char> longLine;    // a line that may not fit lineBuffer, for one write
  // Atomic because the worker and the uploads' stop callback read it without the lock.
  std::atomic<bool> stop{false};
  std::condition_variable wake;
  // Only Shutdown sets it, so otherwise the worker's wait runs its full period.
  bool wakeSignalled = false;
  std::thread worker;

  // The static Library is destroyed at process exit, so a process that never calls UninitLog still
  // stops and joins its worker here.
  ~Library() { Shutdown(); }

  void Start();
  void Shutdown();
  void WorkerLoop();
  void Cycle();
  // Library is a friend of the log classes, so it can call their private constructors and
  // protected configuration methods.
  static BaseLog* NewLog(const std::string& name, bool enable, bool text) {
    if (text) return new KivoLog(name, enable);
    return new KivoBinLog(name, enable);
  }
  static void Configure(BaseLog& log, const LogConfig& values) { log.SetConfig(values); }
  static void ConfigureFromFile(BaseLog& log, const std::string& path) { log.SetConfigFile(path); }
  BaseLog* Find(const std::string& name) {
    auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second.get();
  }
};

namespace {

// Constructed on first use; the language makes that first construction thread-safe.
Library& Lib() {
  static Library library;
  return library;
}

std::string LogFolder() { return CombinePath(GetModuleDir(), "log"); }

// `dir` from a configuration file, as a folder inside the log folder: relative texts are taken
// inside it, and anything that leaves it gives the log folder itself.
std::string ContainedFolder(const std::string& logFolder, const std::string& dir) {
  namespace fs = std::filesystem;
  if (dir.empty()) return logFolder;
  fs::path base = fs::path(logFolder).lexically_normal();
  // With the log folder "/app/log": "sub" gives "/app/log/sub", while "/etc" or "../x" gives
  // "/app/log", and "." gives "/app/log" once the trailing "/" is dropped.
  fs::path candidate = (dir[0] == '/' ? fs::path(dir) : base / dir).lexically_normal();
  fs::path inside = candidate.lexically_relative(base);
  if (inside.empty() || *inside.begin() == "..") return logFolder;
  std::string text = candidate.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool IsPlainFileName(const std::string& file) {
  return !file.empty() && file != "." && file != ".." && file.find('/') == std::string::npos;
}

}  // namespace

void Library::Start() {
  std::lock_guard<std::mutex> hold(lock);
  if (initialised) return;
  lineBuffer.assign(kLineBufferSize, 0);
  stop = false;
  wakeSignalled = false;
  try {
    // The thread starts while the lock is held; its first Cycle waits for the lock, so it runs
    // only after initialised is set.
    worker = std::thread(&Library::WorkerLoop, this);
  } catch (const std::system_error&) {
    // Without a thread the buffer is released and the library stays uninitialised, so CreateLog
    // and every write refuse.
    lineBuffer.clear();
    return;
  }
  initialised = true;
}

void Library::Shutdown() {
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!initialised) return;
    initialised = false;
    stop = true;
    wakeSignalled = true;
  }
  // The lock is released before notifying and joining: the worker needs it to finish Cycle and its
  // wait, so joining while holding it would deadlock.
  wake.notify_all();
  // Every socket wait of an upload watches `stop`, so the worker ends within one wait slice
  // (a name lookup in progress finishes first).
  if (worker.joinable()) worker.join();
  std::lock_guard<std::mutex> hold(lock);
  // Logs are deleted before their files are closed; every BaseLog pointer is dangling from here
  // on.
  registry.clear();
  for (auto& entry : files) CloseFile(entry.second);
  files.clear();
  // The logs these lines belong to are gone; a later InitLog starts empty.
  textQueue.clear();
  binQueue.clear();
  lineBuffer.clear();
  lineBuffer.shrink_to_fit();
}

void Library::WorkerLoop() {
  while (!stop) {
    Cycle();
    std::unique_lock<std::mutex> hold(lock);
    // A cycle runs first, then the worker sleeps up to kWorkerPeriodMs; Shutdown's signal cuts the
    // sleep short and the loop test then sees stop.
    wake.wait_for(hold, std::chrono::milliseconds(kWorkerPeriodMs), [this] { return wakeSignalled; });
    wakeSignalled = false;
  }
}

void Library::Cycle() {
  struct Upload {
    UploadBatch batch;
    bool binary;
    std::string destUrl;
  };
  std::vector<Upload> uploads;
  {
    std::lock_guard<std::mutex> hold(lock);
    for (auto& entry : registry) {
      BaseLog& log = *entry.second;
      if (log.configPath.empty()) continue;
      LogConfig fresh;
      // A failed read keeps the current configuration, and an unchanged one keeps the current file
      // path, since UpdateFilePath may pick a new time-stamped file.
      if (log.LoadConfig(fresh) && fresh != log.config) {
        log.config = fresh;
        log.UpdateFilePath();
      }
    }
    std::vector<UploadBatch> batches;
    BuildUploadBatches(textQueue, batches);
    BuildUploadBatches(binQueue, batches);
    // The log's kind and address are taken now, under the lock; a log that is gone drops its batch.
    for (UploadBatch& batch : batches) {
      BaseLog* log = Find(batch.name);
      if (log) uploads.push_back(Upload{std::move(batch), log->binary, log->config.DestUrl});
    }
  }
  // The sends below run without the lock, so writers never wait on an upload; the machine id is
  // fetched only when something is to be sent.
  if (uploads.empty()) return;
  std::string machineId = GetMachineId();
  auto stopRequested = [this] { return stop.load(); };
  for (const Upload& u : uploads) {
    if (stop) break;
    // stopRequested lets an upload in progress end early once Shutdown begins.
    UploadBatchToServer(u.batch, u.binary, u.destUrl, machineId, stopRequested);
  }
}

// ---- BaseLog ----

BaseLog::BaseLog(std::string logName, bool isBinary, bool enable) : binary(isBinary), name(std::move(logName)) {
  config.Enable = enable;
}

BaseLog::~BaseLog() = default;

LogConfig BaseLog::Config() const {
  // These getters take the library lock, which is not recursive, so code already holding it reads
  // the fields directly.
  std::lock_guard<std::mutex> hold(Lib().lock);
  return config;
}

std::string BaseLog::LogFilePath() const {
  std::lock_guard<std::mutex> hold(Lib().lock);
  return logFilePath;
}

std::string BaseLog::ConfigPath() const {
  std::lock_guard<std::mutex> hold(Lib().lock);
  return configPath;
}

bool BaseLog::IsEnabled() const {
  std::lock_guard<std::mutex> hold(Lib().lock);
  return config.Enable;
}

void BaseLog::SetConfig(const LogConfig& values) {
  // Clearing configPath takes the log out of the worker's re-reading.
  configPath.clear();
  config = values;
  UpdateFilePath();
}

void BaseLog::SetConfigFile(const std::string& path) {
  // A bare file name is taken from the program's folder; any other path is used as given.
  configPath = IsBareFileName(path) ? CombinePath(GetModuleDir(), path) : path;
  if (LoadConfig(config)) {
    UpdateFilePath();
  } else {
    // When the file cannot be read the log stops following it and gets the LogConfig defaults.
    configPath.clear();
    config = LogConfig();
  }
}

bool BaseLog::LoadConfig(LogConfig& target) const { return LoadLogConfig(configPath, name, target); }

void BaseLog::UpdateFilePath() {
  std::string logFolder = LogFolder();
  // The stamped name is made on every call, so each configuration change without a LogFileName
  // moves the log to a new file.
  std::string stamped = name + FileNameTimeSuffix(binary);
  std::string folder, file;
  if (configPath.empty()) {
    folder = config.LogFileDir.empty() ? logFolder : config.LogFileDir;
    file = config.LogFileName.empty() ? stamped : config.LogFileName;
  } else {
    folder = ContainedFolder(logFolder, config.LogFileDir);
    file = IsPlainFileName(config.LogFileName) ? config.LogFileName : stamped;
  }
  logFilePath = CombinePath(folder, file);
}

int BaseLog::GetFileHandle() {
  if (logFilePath.empty()) return kInvalidHandle;
  auto& files = Lib().files;
  auto it = files.find(logFilePath);
  // The table is keyed by path, so logs writing to the same file share one handle.
  if (it == files.end()) it = files.emplace(logFilePath, kInvalidHandle).first;
  if (IsValidHandle(it->second)) return it->second;
  if (logFilePath.find('/') != std::string::npos) {
    std::string dir = DirOfPath(logFilePath);
    if (!dir.empty() && !FileOrDirExists(dir)) EnsureDir(dir);
  }
  // A failed open stays in the table as invalid and is tried again at the next write.
  it->second = OpenAppendFile(logFilePath, config.Overwrite);
  return it->second;
}

size_t BaseLog::FormatLine(const std::string& message, const char* srcFile, const char* function, int line,
                           const char** text) {
  Library& lib = Lib();
  srcFile = srcFile ? srcFile : "";
  function = function ? function : "";
  // The 100 bytes cover the time stamp, line number and punctuation. Example: name "net", a
  // 20-byte message, "src/net.cpp" and "Send" need 138 bytes and use lineBuffer.
  size_t size = name.size() + message.size() + std::strlen(srcFile) + std::strlen(function) + 100;
  char* buf;
  if (size > lib.lineBuffer.size()) {
    lib.longLine.assign(size, 0);
    buf = lib.longLine.data();
  } else {
    buf = lib.lineBuffer.data();
    // The shared buffer is offered at its full size, so snprintf may fill all of it.
    size = lib.lineBuffer.size();
  }
  // An empty lineBuffer, as before Start or after Shutdown, yields no line.
  if (!buf || size == 0) return 0;

  const char* end = "\r\n";
  // The function name is printed only together with the source file; with a time but no source it
  // is dropped.
  bool withSource = config.WithSrcFile && *srcFile && line > 0;
  bool withFunction = config.WithFunction && *function;
  std::string source = withSource ? FileOfPath(srcFile) : std::string();
  std::string stamp = config.WithTime ? TimeText(config.WithMillisecond) : std::string();
  const char* m = message.c_str();
  const char* n = name.c_str();
  int length;
  if (config.WithTime && withSource && withFunction)
    length = snprintf(buf, size, "%s %s(%s,%d) [%s] -> %s%s", stamp.c_str(), source.c_str(), function, line, n, m, end);
  else if (config.WithTime && withSource)
    length = snprintf(buf, size, "%s %s(%d) [%s] -> %s%s", stamp.c_str(), source.c_str(), line, n, m, end);
  else if (config.WithTime)
    length = snprintf(buf, size, "%s [%s] -> %s%s", stamp.c_str(), n, m, end);
  else if (withSource && withFunction)
    length = snprintf(buf, size, "%s(%s,%d) [%s] -> %s%s", source.c_str(), function, line, n, m, end);
  else if (withSource)
    length = snprintf(buf, size, "%s(%d) [%s] -> %s%s", source.c_str(), line, n, m, end);
  else
    length = snprintf(buf, size, "[%s] -> %s%s", n, m, end);
  if (length <= 0) return 0;
  *text = buf;
  // snprintf returns the untruncated length; a cut line holds only size - 1 bytes, and the cut
  // removes its final "\r\n" too.
  return std::min(static_cast<size_t>(length), size - 1);
}

void BaseLog::Output(const std::string& message, const char* srcFile, const char* function, int line) {
  Library& lib = Lib();
  const char* text = nullptr;
  size_t length = FormatLine(message, srcFile, function, line, &text);
  if (length == 0) return;
  if (config.OutFlag & LOG_OUT_FILE) {
    int handle = GetFileHandle();
    if (IsValidHandle(handle)) WriteAndFlush(handle, text, length);
  }
  if (config.OutFlag & LOG_OUT_STDOUT) {
    fwrite(text, 1, length, stdout);
    fflush(stdout);
  }
  if (config.OutFlag & LOG_OUT_REMOTE) QueueUpload(lib.textQueue, name, std::string(text, length));
  // The debug output of this system is the standard error stream.
  if (config.OutFlag & LOG_OUT_DEBUGGER) WriteAndFlush(2, text, length);
  // The used bytes are zeroed and the long-line buffer freed, so no message text stays in the
  // shared buffers after a write.
  std::memset(const_cast<char*>(text), 0, length);
  lib.longLine.clear();
  lib.longLine.shrink_to_fit();
}

void BaseLog::WriteText(const std::string& message, const char* srcFile, const char* function, int line) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> hold(lib.lock);
  // Checked again under the lock: the log may have been disabled or the library stopped since the
  // caller's IsEnabled.
  if (!lib.initialised || !config.Enable) return;
  Output(message, srcFile, function, line);
}

// ---- KivoLog / KivoBinLog ----

void KivoLog::WriteWideV(const char* srcFile, const char* function, int line, const wchar_t* format, va_list args) {
  // Skips the formatting for a disabled log; IsEnabled takes and releases the lock by itself.
  if (!IsEnabled()) return;
  std::wstring text;
  // The wide text is formatted, then converted to the narrow text every output receives.
  if (FormatW(text, format, args) >= 0) WriteText(WideToAcpText(text), srcFile, function, line);
}

void KivoLog::WriteW(const char* srcFile, const char* function, int line, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteWideV(srcFile, function, line, format, args);
  va_end(args);
}

void KivoLog::WriteT(const char* srcFile, const char* function, int line, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteWideV(srcFile, function, line, format, args);
  va_end(args);
}

void KivoLog::WriteA(const char* srcFile, const char* function, int line, const char* format, ...) {
  if (!IsEnabled()) return;
  std::string text;
  va_list args;
  va_start(args, format);
  int n = FormatA(text, format, args);
  va_end(args);
  if (n >= 0) WriteText(text, srcFile, function, line);
}

void KivoBinLog::WriteBin(const void* data, int length) {
  // A negative length, or a null pointer with bytes to read, is ignored; records are not formatted
  // and go only to the file and the remote queue.
  if (length < 0 || (!data && length > 0)) return;
  Library& lib = Lib();
  std::lock_guard<std::mutex> hold(lib.lock);
  if (!lib.initialised || !config.Enable) return;
  if (config.OutFlag & LOG_OUT_FILE) {
    int handle = GetFileHandle();
    if (IsValidHandle(handle)) WriteAndFlush(handle, data, static_cast<size_t>(length));
  }
  if (config.OutFlag & LOG_OUT_REMOTE)
    QueueUpload(lib.binQueue, name, std::string(static_cast<const char*>(data), static_cast<size_t>(length)));
}

// ---- the library's functions ----

void InitLog() { Lib().Start(); }

void UninitLog() { Lib().Shutdown(); }

bool CreateLog(const std::string& name, bool enable, bool text) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> hold(lib.lock);
  // The first log of a name is never replaced.
  if (!lib.initialised || name.empty() || lib.registry.count(name)) return false;
  lib.registry.emplace(name, std::unique_ptr<BaseLog>(Library::NewLog(name, enable, text)));
  return true;
}

bool HasLog(const std::string& name) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> hold(lib.lock);
  return lib.Find(name) != nullptr;
}

// The pointer outlives the lock and stays valid until UninitLog deletes the log.
BaseLog* GetLog(const std::string& name) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> hold(lib.lock);
  return lib.Find(name);
}

void SetLogConfig(const std::string& name, bool enable, int32_t outFlag, bool withTime, bool withMillisecond,
                  bool withSrcFile, bool withFunction, bool overwrite, const std::string& logFileDir,
                  const std::string& logFileName, const std::string& destUrl) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> hold(lib.lock);
  BaseLog* log = lib.Find(name);
  if (!log) return;
  // Every field comes from the arguments, so nothing of the previous configuration survives.
  LogConfig values;
  values.Enable = enable;
  values.OutFlag = outFlag;
  values.WithTime = withTime;
  values.WithMillisecond = withMillisecond;
  values.WithSrcFile = withSrcFile;
  values.WithFunction = withFunction;
  values.Overwrite = overwrite;
  values.LogFileDir = logFileDir;
  values.LogFileName = logFileName;
  values.DestUrl = destUrl;
  Library::Configure(*log, values);
}

void SetLogConfigFile(const std::string& name, const std::string& path) {
  Library& lib = Lib();
  std::lock_guard<std::mutex> hold(lib.lock);
  BaseLog* log = lib.Find(name);
  if (log) Library::ConfigureFromFile(*log, path);
}

}  // namespace KivoUtil
