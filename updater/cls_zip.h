// Packs and unpacks single files in the "FMZ" format (updater/fmz_codec.h). The result is written
// to OutputFileName + ".tmp" and renamed over OutputFileName only when complete; on any failure
// the work file is removed, and the input is never touched.
//
//   Cls_Zip zip;
//   zip.InputFileName = "lib/a.dll.xxx";
//   zip.OutputFileName = "lib/a.dll";   // empty: the input is replaced by the result
//   zip.IsCompress = false;
//   bool ok = zip.BeginProcss();        // zip.LastError() says why not
#pragma once
#include <functional>
#include <string>

class Cls_Zip {
 public:
  std::string InputFileName;
  std::string OutputFileName;
  bool IsCompress = false;
  // Told the fraction done, 0 to 1, as the work goes on and 1 at the end of a success.
  std::function<void(float& sngPercentage)> FileProgress;

  // Compress when IsCompress, else Decompress.
  bool BeginProcss() { return IsCompress ? Compress() : Decompress(); }
  bool Compress();
  bool Decompress();

  // The code of the last failure (below), 0 after a success.
  int LastError() const { return lastError_; }
  // The text of a code; "" for a code without one.
  static std::string ErrorText(int code);

  static constexpr int kNoInputToPack = 1;     // "待压缩文件未设置或不存在"
  static constexpr int kInputTooShort = 2;     // "待压缩文件长度太小"
  static constexpr int kAlreadyPacked = 3;     // "待压缩文件已经压过了"
  static constexpr int kNoInputToUnpack = 4;   // "待解压文件未设置或不存在"
  static constexpr int kBadPackedFile = 5;     // "待解压文件格式不对"
  static constexpr int kCancelled = 254;       // "用户取消了操作"
  static constexpr int kUnknownError = 255;    // "未知错误"

 private:
  bool Run(bool compress);
  int lastError_ = 0;
};
