/*
 * Builds the device's clipboard request URL and checks the answers of the clipboard and screenshot
 * requests before anything uses them. A clipboard answer must be a JSON object whose "data" holds
 * a string "text", which is converted from UTF-8 to UTF-16. A screenshot must be a PNG within the
 * size limit, and it is written to a file whose name keeps only the safe characters of the device
 * id. Each check returns the enum case of the first test that failed.
 */
#include "player/input/device_exchange.h"

#include <json/json.h>

#include <cstdio>

#include "foundation/json_map.h"
#include "platform/sys/file_attributes.h"
#include "platform/text/codepage.h"

CDuiString ClipboardRequestUrl(const CDuiString& host, int rtspPort, bool cut) {
  // The host goes from UTF-16 to UTF-8 and the finished URL back again, so a cut request for port
  // 554 ends in ":554/clipboard?cmd=4".
  std::string url = "http://" + codepage::Utf16ToUtf8(host.str()) + ":" + std::to_string(rtspPort) +
                    "/clipboard?cmd=" + (cut ? "4" : "3");
  return CDuiString(codepage::Utf8ToUtf16(url));
}

ClipboardAnswer ParseClipboardAnswer(const std::string& bytes, std::u16string* text) {
  // Cleared first, so the caller sees empty text on every case other than Text.
  text->clear();
  if (bytes.empty()) return ClipboardAnswer::Empty;
  // The size is checked before parsing, so an oversize answer is never handed to the JSON reader.
  if (bytes.size() > kMaxClipboardAnswerBytes) return ClipboardAnswer::TooLarge;
  Json::Value root;
  if (!ReadJson(bytes, root, nullptr) || !root.isObject() || root.empty()) return ClipboardAnswer::NotJson;
  const Json::Value& data = root["data"];
  if (!data.isObject() || !data.isMember("text") || !data["text"].isString()) return ClipboardAnswer::NoText;
  *text = codepage::Utf8ToUtf16(data["text"].asString());
  return ClipboardAnswer::Text;
}

bool HasPngSignature(const std::string& bytes) {
  static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
  return bytes.size() >= 8 && bytes.compare(0, 8, kSignature, 8) == 0;
}

std::string ScreenshotFileName(const std::u16string& deviceId, uint32_t tick) {
  std::string id;
  for (char16_t c : deviceId) {
    bool safe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                c == u'.' || c == u'_';
    // Each UTF-16 unit is tested on its own, so "a b" becomes "a_b" and a surrogate pair becomes
    // two underscores.
    id += safe ? static_cast<char>(c) : '_';
  }
  return "showpic_" + id + "_" + std::to_string(tick) + ".png";
}

ScreenshotResult SaveScreenshot(const CDuiString& imageDir, const std::u16string& deviceId, uint32_t tick,
                                const std::string& bytes, std::string* path) {
  if (bytes.empty()) return ScreenshotResult::Empty;
  if (bytes.size() > kMaxScreenshotBytes) return ScreenshotResult::TooLarge;
  if (!HasPngSignature(bytes)) return ScreenshotResult::NotPng;
  std::string dir = codepage::Utf16ToUtf8(imageDir.str());
  // The folder is created only when its attributes cannot be read; if creating it fails, fopen
  // fails and the result is CannotWrite.
  if (GetFileAttributes(dir) == INVALID_FILE_ATTRIBUTES) CreateDirectory(dir);
  std::string file = dir + "/" + ScreenshotFileName(deviceId, tick);
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return ScreenshotResult::CannotWrite;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close result counts as well, since buffered bytes are written on close; either failure
  // removes the partial file.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(file.c_str());
    return ScreenshotResult::CannotWrite;
  }
  if (path) *path = file;
  return ScreenshotResult::Saved;
}
