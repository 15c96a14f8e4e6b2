// The patch container: one file that carries an INI part describing the patch and the data of
// every file it installs.
//
//   offset 0       307200 bytes the installer never reads
//   offset 307200  102400 bytes: the INI part, code page 936 text padded with zero bytes
//   offset 409600  file 1, file 2, ... each in a slot of its length rounded down to a multiple
//                  of 1024 plus one more 1024-byte block (2048 bytes take 3072, 0 bytes 1024)
//
// INI part: [version] ver; [folder] num, 1..num; [file] num, 1..num; [filelong] 1..num;
// [reggame] num, 1..num; [regsys] num, 1..num; [kill] num, 1..num (wildcards * and ? in the last
// part of a name). Names are relative to the program folder; "\" separates folders as "/" does.
//
// ReadPatchPlan reads the INI part into a plan and refuses, before anything is written, what
// would reach outside the program folder or does not fit the container.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint64_t kPatchIniOffset = 307200;
constexpr uint64_t kPatchIniSize = 102400;
constexpr uint64_t kPatchIniBlock = 1024;
constexpr uint64_t kPatchDataOffset = 409600;
constexpr uint64_t kPatchSlotBlock = 1024;
constexpr char kPackedSuffix[] = ".xxx";

// The bytes a file of `length` bytes takes in the container.
constexpr uint64_t PatchSlotSize(uint64_t length) {
  return length - length % kPatchSlotBlock + kPatchSlotBlock;
}

struct PatchFile {
  std::string name;      // as listed, with "/" separators
  uint64_t length = 0;   // [filelong]
  uint64_t offset = 0;   // where its data starts in the container
  bool packed = false;   // name ends in ".xxx": unpacked into `target`, the ".xxx" file removed
  bool stagedOnly = false;  // "ver.ini" and "Thumbs.db": only the ".tmp" file is written
  std::string target;    // the file it leaves in the program folder (name without ".xxx")
};

struct PatchPlan {
  std::string version;  // [version] ver, "" when missing
  std::vector<std::string> folders;
  std::vector<PatchFile> files;
  std::vector<std::string> reggame;  // libraries to register; not possible here
  std::vector<std::string> kill;     // patterns of files to delete
  bool selfUpdate = false;           // a file replaces the updater program
};

// A key of the INI part: the value text, "" when missing.
using PatchIniLookup = std::function<std::string(const std::string& section, const std::string& key)>;

// Fills the plan; false with the reason in `error` when the patch is refused: a name that is
// missing, absolute, has a ".." or "." part, an empty part or a control character, a wildcard
// outside the last part of a [kill] name, a [filelong] that is missing or not a decimal number,
// a file past the container's end (`containerSize` bytes), two files whose names collide or take
// the installer's own files, or any [regsys] entry. Where the names lead in the file system is
// the installer's to check.
bool ReadPatchPlan(const PatchIniLookup& ini, uint64_t containerSize, PatchPlan& plan,
                   std::string& error);
// Whether the INI part (its kPatchIniSize bytes) holds its whole text: the text ends at the first
// zero byte and only zero bytes follow. A zero byte inside the text would hide what comes after
// it, and a part without one may have been cut at its end.
bool IniPartIsWhole(const std::string& part);

// What a [file] entry of that name writes (packed, staged only, its target); length and offset 0.
PatchFile DescribePatchFile(const std::string& name);
// The ".tmp" files that installing the entry writes beside its target, the unpacker's included.
std::vector<std::string> StagedNamesOf(const PatchFile& f);

// A name relative to the folder that stays inside it (see ReadPatchPlan); `wildcards` allows * and
// ? in its last part.
bool IsConfinedPath(const std::string& path, bool wildcards = false);
// A plain file name: confined and without a folder part.
bool IsPlainFileName(const std::string& name);
// "\" replaced by "/".
std::string WithSlashes(std::string path);
// The value's leading decimal number with an optional sign; 0 when it has none.
int64_t LeadingNumber(const std::string& value);
