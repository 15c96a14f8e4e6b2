#include "shell/web_helper.h"

#include "foundation/text_convert.h"
#include "foundation/write_log.h"
#include "platform/sys/file_attributes.h"
#include "platform/text/codepage.h"
#include "shell/page_script.h"

bool WebServerHelper::IsRunning() const { return process_ && !process_->HasEnded(); }

std::vector<std::string> WebServerHelper::CommandLine() const {
  return {programDir_ + "/" + kWebHelperName, "-m=web", "-ppid=" + std::to_string(mainProcessId_),
          std::string("-d=") + kSharedFolderName + "/"};
}

bool WebServerHelper::StartWebServerHelper() {
  if (IsRunning()) return true;
  if (process_) {
    process_->TerminateGroup();  // what the ended helper left behind
    process_.reset();
  }
  CreateDirectory(programDir_ + "/" + kSharedFolderName);
  SpawnOptions options;
  options.argv = CommandLine();
  options.program = options.argv[0];
  options.nullStdin = true;
  options.newProcessGroup = true;
  // "-d=Shared/" is relative: the helper works in the program folder.
  options.workingDir = programDir_;
  std::string error;
  process_ = Spawn(options, &error);
  if (!process_) {
    // Retried every tick; one line per run of failures keeps the log readable.
    // The path may hold any characters of the program folder; the log holds code page 936.
    if (!lastStartFailed_)
      WriteLog("启动Web服务器失败 (%s: %s)", Utf8ToAnsi(options.argv[0]).c_str(), Utf8ToAnsi(error).c_str());
    lastStartFailed_ = true;
    return false;
  }
  lastStartFailed_ = false;
  WriteLog("启动Web服务器成功");
  return true;
}

void WebServerHelper::Stop() {
  if (!process_) return;
  process_->TerminateGroup();
  process_->Wait(5000);
  process_.reset();
}

CDuiString WebServerHelper::AnnounceScript(const std::string& localIp) {
  const std::string url = "http://" + localIp + ":" + std::to_string(kWebHelperPort);
  return PageCall(u"ZV_StartWebServer", CDuiString(codepage::Utf8ToUtf16(url)));
}
