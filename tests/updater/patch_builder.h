// Builds patch containers for tests: the INI part from the listed folders, files, patterns and
// any extra lines, and each file's data in its slot, so that every test makes the container it
// needs (including broken ones).
//
//   PatchBuilder patch;
//   patch.Version("1.0.0.4").Folder("lib").File("lib/a.txt", "abc").PackedFile("b.dll", data);
//   patch.Kill("log/*.log");
//   patch.WriteTo(dir + "/patch/p1.zvp");
#pragma once
#include <map>
#include <string>
#include <vector>

class PatchBuilder {
 public:
  PatchBuilder& Version(const std::string& version);
  PatchBuilder& Folder(const std::string& path);
  // Lists `name` in [file] with `data` in its slot.
  PatchBuilder& File(const std::string& name, const std::string& data);
  // Packs `data` with the FMZ codec and lists it as name + ".xxx".
  PatchBuilder& PackedFile(const std::string& name, const std::string& data);
  PatchBuilder& Kill(const std::string& pattern);
  PatchBuilder& RegGame(const std::string& name);
  PatchBuilder& RegSys(const std::string& name);
  // Replaces the [filelong] value of file `index` (1 = the first) without changing its slot.
  PatchBuilder& FileLength(int index, const std::string& value);
  // Raw lines added at the end of the INI part.
  PatchBuilder& ExtraIni(const std::string& lines);
  // A zero byte put into the INI part right before the first `text` (which stays after it).
  PatchBuilder& ZeroByteBefore(const std::string& text);

  // The INI part's text, UTF-8.
  std::string IniText() const;
  // The whole container; `cut` > 0 drops that many bytes from its end.
  std::string Build(size_t cut = 0) const;
  bool WriteTo(const std::string& path, size_t cut = 0) const;

  // Offset of file `index` (1 = the first) in the container.
  size_t FileOffset(int index) const;

 private:
  struct Entry {
    std::string name, data;
  };
  std::string version_;
  std::vector<std::string> folders_, kill_, reggame_, regsys_;
  std::vector<Entry> files_;
  std::map<int, std::string> lengths_;
  std::string extra_;
  std::string zeroBefore_;
};
