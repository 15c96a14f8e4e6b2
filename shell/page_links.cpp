/*
 * Checks addresses from the pages and hands them, or the program's shared folder, to the desktop
 * opener. OpenPageUrl converts the UTF-16 text to UTF-8 first, so the check sees the same bytes
 * the opener gets.
 */
#include "shell/page_links.h"

#include "foundation/write_log.h"
#include "platform/sys/file_attributes.h"
#include "platform/sys/shell_open.h"
#include "platform/text/codepage.h"
#include "shell/web_helper.h"

namespace {

// Only the characters of s are lowered, so the prefix must be given in lower case; a text shorter
// than the prefix never matches.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (i >= s.size()) return false;
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsOpenableUrl(const std::string& url) {
  if (url.size() > kMaxPageUrl) return false;
  size_t hostStart;
  if (StartsWithNoCase(url, "http://"))
    hostStart = 7;
  else if (StartsWithNoCase(url, "https://"))
    hostStart = 8;
  else
    return false;
  if (url.size() == hostStart || url[hostStart] == '/') return false;  // no host
  // Every byte is checked, the scheme's included, so blanks and all bytes of multibyte UTF-8
  // characters (0x80 and above) are refused.
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

bool OpenPageUrl(const CDuiString& url) {
  const std::string text = codepage::Utf16ToUtf8(url.str());
  if (!IsOpenableUrl(text)) {
    WriteLog("openUrl refused: only http and https addresses are opened");
    return false;
  }
  if (!ShellOpen(text)) {
    WriteLog("openUrl: no desktop opener (xdg-open) could be started");
    return false;
  }
  return true;
}

bool OpenSharedFolder(const std::string& programDir) {
  const std::string folder = programDir + "/" + kSharedFolderName;
  CreateDirectory(folder);
  if (!ShellOpen(folder)) {
    WriteLog("openSharedFolder: no desktop opener (xdg-open) could be started");
    return false;
  }
  return true;
}
