/*
 * Runs the FMZ codec over files for Cls_Zip. Run opens the input and a ".tmp" work file beside the
 * output, and connects them to FmzEncode or FmzDecode through source, sink and progress callbacks.
 * The work file is renamed over the output only after the codec succeeds and the output closes
 * without error. CodeOf turns codec statuses into Cls_Zip error codes, and lastError_ holds the
 * code of the most recent run.
 */
#include "updater/cls_zip.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "updater/fmz_codec.h"

namespace fs = std::filesystem;

namespace {

// TooLong and the read and write failures have no code of their own, so they fall through to
// kUnknownError.
int CodeOf(FmzStatus status) {
  switch (status) {
    case FmzStatus::Ok:
      return 0;
    case FmzStatus::TooShort:
      return Cls_Zip::kInputTooShort;
    case FmzStatus::AlreadyPacked:
      return Cls_Zip::kAlreadyPacked;
    case FmzStatus::BadHeader:
    case FmzStatus::NewerRevision:
    case FmzStatus::Truncated:
    case FmzStatus::Overrun:
      return Cls_Zip::kBadPackedFile;
    case FmzStatus::TooLong:
    case FmzStatus::ReadError:
    case FmzStatus::WriteError:
      break;
  }
  return Cls_Zip::kUnknownError;
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

std::string Cls_Zip::ErrorText(int code) {
  switch (code) {
    case kNoInputToPack:
      return "待压缩文件未设置或不存在";
    case kInputTooShort:
      return "待压缩文件长度太小";
    case kAlreadyPacked:
      return "待压缩文件已经压过了";
    case kNoInputToUnpack:
      return "待解压文件未设置或不存在";
    case kBadPackedFile:
      return "待解压文件格式不对";
    case kCancelled:
      return "用户取消了操作";
    case kUnknownError:
      return "未知错误";
  }
  return "";
}

bool Cls_Zip::Compress() { return Run(true); }
bool Cls_Zip::Decompress() { return Run(false); }

bool Cls_Zip::Run(bool compress) {
  std::error_code ec;
  // This is set before the checks so that a missing or non-regular input leaves the matching "no
  // input" code.
  lastError_ = compress ? kNoInputToPack : kNoInputToUnpack;
  if (InputFileName.empty() || !fs::is_regular_file(InputFileName, ec)) return false;
  if (OutputFileName.empty()) OutputFileName = InputFileName;
  std::string work = OutputFileName + ".tmp";
  // A leftover work file is removed first; its error is ignored because fopen with "wb" truncates
  // the file anyway.
  fs::remove(work, ec);

  lastError_ = kUnknownError;
  File input(fopen(InputFileName.c_str(), "rb"));
  File output(input ? fopen(work.c_str(), "wb") : nullptr);
  FmzStatus status = FmzStatus::ReadError;
  if (input && output) {
    auto source = [&](uint8_t* data, size_t size) -> long {
      size_t n = fread(data, 1, size, input.get());
      // fread returns 0 both at end of file and on an error, so ferror tells them apart and the
      // codec sees -1 only for a real read error.
      return n == 0 && ferror(input.get()) ? -1 : static_cast<long>(n);
    };
    auto sink = [&](const uint8_t* data, size_t size) {
      return fwrite(data, 1, size, output.get()) == size;
    };
    auto progress = [&](float fraction) {
      if (FileProgress) FileProgress(fraction);
    };
    if (compress) {
      uintmax_t length = fs::file_size(InputFileName, ec);
      // The encoder needs the length up front for the header, so a size that cannot be read fails
      // the run as a read error.
      status = ec ? FmzStatus::ReadError : FmzEncode(source, length, sink, progress);
    } else {
      status = FmzDecode(source, sink, progress);
    }
    // Buffered writes can fail as late as fclose, so its result is checked. release() hands the
    // pointer over so the deleter does not close it a second time.
    if (status == FmzStatus::Ok && fclose(output.release()) != 0) status = FmzStatus::WriteError;
  }
  // Both handles are closed before the rename, so the renamed file is complete and no handle to
  // the work file stays open.
  input.reset();
  output.reset();
  if (status == FmzStatus::Ok) fs::rename(work, OutputFileName, ec);
  if (status != FmzStatus::Ok || ec) {
    // A codec success followed by a failed rename reports kUnknownError; any other failure maps
    // through CodeOf, so Truncated, for example, gives kBadPackedFile.
    lastError_ = status == FmzStatus::Ok ? kUnknownError : CodeOf(status);
    std::error_code ignored;
    fs::remove(work, ignored);
    return false;
  }
  lastError_ = 0;
  // FileProgress takes a float reference, so a named variable is passed rather than the literal.
  if (FileProgress) {
    float done = 1;
    FileProgress(done);
  }
  return true;
}
