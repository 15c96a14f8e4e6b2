// The device's small HTTP interfaces that the player's toolbar and keys use: the clipboard copy
// and cut requests with their answers, and the screenshot file.
//
//   HttpGetAsyncEx(hwnd, HTTP_KIND_CLIPBOARD_COPY, 0, 0, ClipboardRequestUrl(host, port, false), {}, false);
//   ... WM_COPYDATA kind 100:  std::u16string text;
//       if (ParseClipboardAnswer(result.data, &text) == ClipboardAnswer::Text) ui::SetClipboardText(text);
//   ... WM_COPYDATA kind 99:   SaveScreenshot(g_ImageDir, deviceId, zv_tick(), result.data, &path);
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text/dui_string.h"

// Answers larger than these are refused.
constexpr size_t kMaxClipboardAnswerBytes = 1024 * 1024;
constexpr size_t kMaxScreenshotBytes = 10 * 1024 * 1024;

// "http://HOST:PORT/clipboard?cmd=3" (copy) or cmd=4 (cut): the device host and its RTSP port.
CDuiString ClipboardRequestUrl(const CDuiString& host, int rtspPort, bool cut);

enum class ClipboardAnswer {
  Text,      // *text holds the device's clipboard text
  Empty,     // no answer bytes (the request failed)
  TooLarge,  // more than kMaxClipboardAnswerBytes
  NotJson,   // not a JSON object with members
  NoText,    // no string member "text" in the object "data"
};
// Reads {"data":{"text":"..."}} (UTF-8) into UTF-16 text.
ClipboardAnswer ParseClipboardAnswer(const std::string& bytes, std::u16string* text);

enum class ScreenshotResult { Saved, Empty, TooLarge, NotPng, CannotWrite };
// The PNG file's signature.
bool HasPngSignature(const std::string& bytes);
// "showpic_<id>_<tick>.png" with the device id's characters other than letters, digits, '-', '.'
// and '_' replaced by '_' (so the name stays inside the image folder).
std::string ScreenshotFileName(const std::u16string& deviceId, uint32_t tick);
// Writes the bytes of a PNG answer into the image folder (created when missing) in one piece;
// *path gets the file's path when saved. Nothing is left behind when the write fails.
ScreenshotResult SaveScreenshot(const CDuiString& imageDir, const std::u16string& deviceId, uint32_t tick,
                                const std::string& bytes, std::string* path);
