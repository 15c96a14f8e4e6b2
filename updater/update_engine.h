// The update engine (the updater's panel): a state machine driven by a 100 ms timer, network races
// over up to ten asynchronous sockets, the description files, the patch download with resume,
// its MD5 check and its installation.
//
//   UpdaterGlobals& g = ...;                    // command line, MainWnd, spid
//   UpdateEngine engine(g, ReadUpdateConfig());
//   engine.SetWindow(&board);                   // the board hands WM_USER+1/+2 to
//                                               // engine.OnMainProgramMessage
//   engine.Load();                              // timer, sockets
//   engine.ContinueRun(carried);                // only after a self-update (updater/update_run.h)
//   engine.InitDownloadData(); engine.StartDownload();
//   while (GetMessage(&msg)) DispatchMessage(&msg);   // the board's CloseAll ends the loop
//
// States (entering one only records it; its action runs on the next tick):
//   1 race for "newinfo.xml" (HTTP) and the binary version query    -> 2 | 9
//   2 race for the per-version file                                  -> 3 | 8 | waits for main | 9
//   3 patch download (Range resume)                                  -> 4 | 9
//   4 MD5 check                                                      -> 5 | 9
//   5 installation (main program told first)                         -> 1
//   6 server list, 7 its check (nothing enters 6)                    -> 7 -> 8 | 9
//   8 start the main program, end          9 retry the failed state once, else end
//   10 end
// Threading: everything runs on the thread that created the engine, inside its message loop.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/async_socket.h"
#include "platform/proc/process.h"
#include "updater/binary_protocol.h"
#include "updater/race_watch.h"
#include "updater/update_config.h"
#include "updater/update_run.h"
#include "updater/updater_globals.h"
#include "updater/updater_window.h"

constexpr int kSocketCount = 10;
constexpr UINT kEngineTickMs = 100;
constexpr int kCheckTicks = 50;       // ticks of socket silence between checks that main runs
constexpr int kMaxRedirects = 5;      // per download attempt
constexpr int kRetryLimit = 2;        // failures of a state before the updater gives up
constexpr long kMaxReadPerEvent = 1 << 20;  // bytes taken from a socket per data event

class UpdateEngine {
 public:
  UpdateEngine(UpdaterGlobals& globals, const UpdateConfig& config);
  ~UpdateEngine();
  UpdateEngine(const UpdateEngine&) = delete;
  UpdateEngine& operator=(const UpdateEngine&) = delete;

  void SetWindow(UpdaterWindow* window) { board_ = window; }
  // Creates the panel's window and timer (the panel's load).
  void Load();
  void InitDownloadData();
  // Goes on with the run that a self-update handed over (before StartDownload): its versions are
  // not installed again, and it ends as that run would have.
  void ContinueRun(const UpdateRun& run);
  void StartDownload();
  // Stops the timer and closes every socket (the panel's unload).
  void ReleaseDownloadData();

  void ChangeProcType(int newProcType);
  // WM_USER+1 (wParam 2: quit, else download) and WM_USER+2 (install) from the main program.
  // Messages from a process other than the main program are ignored. True when handled.
  bool OnMainProgramMessage(UINT msg, WPARAM wParam);
  void InstallPatchFile();
  // selector 1: download progress to the main program (WM_USER+3), any other: WM_USER+4; the
  // bar shows the fraction when the board is visible.
  void SetProgressValue(int selector, double fraction);

  // State 8 and the board's "Start" button: starts the main program with the launch marker (unless
  // one of the folder runs) and ends.
  void shellApp();
  // Ends the updater (closing its windows); once the main program was asked to quit, it is
  // started again, unless one of the folder runs. The board's close button comes here.
  void EndUpdater(const std::string& why);
  // The display went away and the process ends: the download stops where it is (it resumes at
  // the next start), an installation under way is left to its journal (the next start settles
  // it), the main program is not started (it would find no display either).
  void EndForLostDisplay();

  // Whether the system is online; the retry step ends the updater silently when it is not.
  std::function<bool()> internetConnected;
  // How many 100 ms checks the installer waits for the main program to end.
  int mainProgramChecks = 51;

  bool Ended() const { return ended_; }
  int ProcType() const { return procType_; }
  int RetryCount() const { return retryCount_; }
  const std::string& ServerVersion() const { return serverVersion_; }
  const std::string& LocalVersion() const { return localVersion_; }
  bool UpdateFound() const { return updateFound_; }
  HWND PanelHandle() const { return panel_; }

 private:
  class InstallHost;
  friend class InstallHost;

  // State machine (update_engine.cpp).
  void Tick();
  void RunAction();
  void UpdateFrameInfo();
  void InstallStep();
  std::string VersionRefusal(const std::string& version) const;
  bool InstalledThisRun(uint32_t version) const;
  void NoteInstalled(const std::string& version);
  void UpToDate();
  void ReTryDownload();
  void GameIsReady();
  // Starts the main program with the launch marker, once, unless one of the folder runs; true
  // when it was started.
  bool StartMainProgram();
  bool MainProgramRuns() const;
  // The main program that started this updater, or its update window, has gone: see Tick.
  void WatchMainProgram(bool afterSilence);
  // Posts to the main program's update window; false (logged) when the window has gone.
  bool PostToMain(UINT msg, WPARAM wParam, LPARAM lParam);
  bool Forced() const;
  int BoardSelector() const;

  // Transport (update_races.cpp).
  void InitServerList();
  void GetFileAddress();
  void BeginRace(int state);
  void ConnectChannel(int index, const std::string& host, int port);
  void CloseAll();
  void CloseOthers(int keep);
  void CountFailure();
  void FailSocket(int index);
  void wsk_Connect(int index);
  void wsk_DataArrival(int index, long bytesTotal);
  void wsk_Error(int index, int number, const std::string& description);
  void wsk_Close(int index);
  void HttpProtocolMode(int index, const std::string& bytes);
  void HandleAnswer(int index, const std::string& bytes);
  void RecvFileData(const std::string& data);
  void LaunchNetProtocolMode(int index, const std::string& bytes);
  void RecvMsg_1(const std::string& payload);
  void SaveServerXml(const std::string& data);
  void VerifyServerXml();
  void SengMsg_1(int index);
  void SengMsg_2(int index);
  void ClearErrorHost();
  int ErrorHostIndex(int index) const;
  void RecordErrorHost(int index);
  bool IsErrorHost(int index) const;

  // Description files (update_races.cpp).
  void ParseNewInfo(const std::string& bytes);
  void ParseVersionInfo(const std::string& bytes);

  // Patch (patch_download.cpp).
  void BeginDownloadPatchexe();
  void WritePatchPiece(const std::string& data);
  void ClosePatchFile();
  void VerifyPatch();
  std::string PatchPath() const;

  UpdaterGlobals& g_;
  UpdateConfig config_;
  UpdaterWindow* board_ = nullptr;
  HWND panel_ = 0;
  bool ended_ = false;
  bool timerOn_ = false;

  // Engine record.
  int procType_ = 0;
  int savedProcType_ = 0;
  bool actionPending_ = false;
  int checkTicks_ = 0;
  int retryCount_ = 0;
  int channelBase_[4] = {0, 0, 0, 0};
  int channelCount_ = 0;
  int failedCount_ = 0;
  int winnerIndex_ = 0;
  int abortedIndex_ = 0;
  std::string recvBuffer_;
  double contentLength_ = 0;
  BinaryReply binary_;
  std::string patchName_, patchMd5_;
  double patchLength_ = 0;
  int urlCount_ = 0;
  std::vector<std::string> patchUrls_;
  std::string patchPaths_[5];
  FILE* patchFile_ = nullptr;
  double patchOffset_ = 0;
  int redirects_ = 0;

  // Race bookkeeping of this port: sockets, their header bytes, the idle watch.
  std::unique_ptr<AsyncSocket> wsk_[kSocketCount + 1];
  std::string pending_[kSocketCount + 1];
  bool raceActive_ = false;
  RaceWatch raceWatch_;

  // Shared by the engine's modules: the server list, the request paths and the versions.
  std::string serverUrls_[10];
  std::string newInfoPath_, versionXmlPath_, serverXmlPath_;
  int binaryPort_ = 8080;
  int32_t serverUrlErr_[20] = {};
  std::string localVersion_, serverVersion_, lowestVersion_, serverXmlMd5_;
  bool updateFound_ = false;
  // Versions installed by this run (as numbers, oldest first), across self-updates: none is
  // installed twice, whatever the server offers.
  std::vector<uint32_t> installedVersions_;
  // The main program that started this worker, watched for its end; null when unknown.
  ProcessPtr mainProcess_;

  // The main program was told to quit for the patch: from then on it and its window are expected
  // to be gone, and every end of the updater starts it again.
  bool mainToldToQuit_ = false;
  bool mainStarted_ = false;
  bool selfUpdated_ = false;
  bool installing_ = false;
  int lastPercent_[2] = {-1, -1};
};
