#include "patch_builder.h"

#include <algorithm>
#include <fstream>

#include "test_files.h"
#include "updater/fmz_codec.h"
#include "updater/patch_container.h"

PatchBuilder& PatchBuilder::Version(const std::string& version) {
  version_ = version;
  return *this;
}

PatchBuilder& PatchBuilder::Folder(const std::string& path) {
  folders_.push_back(path);
  return *this;
}

PatchBuilder& PatchBuilder::File(const std::string& name, const std::string& data) {
  files_.push_back({name, data});
  return *this;
}

PatchBuilder& PatchBuilder::PackedFile(const std::string& name, const std::string& data) {
  std::string packed;
  FmzPackBytes(data, packed);
  return File(name + ".xxx", packed);
}

PatchBuilder& PatchBuilder::Kill(const std::string& pattern) {
  kill_.push_back(pattern);
  return *this;
}

PatchBuilder& PatchBuilder::RegGame(const std::string& name) {
  reggame_.push_back(name);
  return *this;
}

PatchBuilder& PatchBuilder::RegSys(const std::string& name) {
  regsys_.push_back(name);
  return *this;
}

PatchBuilder& PatchBuilder::FileLength(int index, const std::string& value) {
  lengths_[index] = value;
  return *this;
}

PatchBuilder& PatchBuilder::ExtraIni(const std::string& lines) {
  extra_ += lines;
  return *this;
}

PatchBuilder& PatchBuilder::ZeroByteBefore(const std::string& text) {
  zeroBefore_ = text;
  return *this;
}

std::string PatchBuilder::IniText() const {
  std::string ini;
  auto list = [&ini](const char* section, const std::vector<std::string>& items) {
    if (items.empty()) return;
    ini += std::string("[") + section + "]\r\nnum=" + std::to_string(items.size()) + "\r\n";
    for (size_t i = 0; i < items.size(); ++i) ini += std::to_string(i + 1) + "=" + items[i] + "\r\n";
  };
  if (!version_.empty()) ini += "[version]\r\nver=" + version_ + "\r\n";
  list("folder", folders_);
  std::vector<std::string> names;
  for (const Entry& e : files_) names.push_back(e.name);
  list("file", names);
  if (!files_.empty()) {
    ini += "[filelong]\r\n";
    for (size_t i = 0; i < files_.size(); ++i) {
      auto over = lengths_.find(static_cast<int>(i + 1));
      ini += std::to_string(i + 1) + "=" +
             (over != lengths_.end() ? over->second : std::to_string(files_[i].data.size())) + "\r\n";
    }
  }
  list("reggame", reggame_);
  list("regsys", regsys_);
  list("kill", kill_);
  return ini + extra_;
}

size_t PatchBuilder::FileOffset(int index) const {
  size_t offset = kPatchDataOffset;
  for (int i = 1; i < index; ++i) offset += PatchSlotSize(files_[static_cast<size_t>(i - 1)].data.size());
  return offset;
}

std::string PatchBuilder::Build(size_t cut) const {
  // The unread head is filled with a pattern, so a reader that strays into it is noticed.
  std::string out(kPatchIniOffset, '\xA5');
  std::string ini = Cp936(IniText());
  if (!zeroBefore_.empty()) ini.insert(ini.find(Cp936(zeroBefore_)), 1, '\0');
  ini.resize(kPatchIniSize, '\0');
  out += ini;
  for (const Entry& e : files_) {
    std::string slot = e.data;
    slot.resize(PatchSlotSize(e.data.size()), '\x5A');
    out += slot;
  }
  out.resize(out.size() - std::min(cut, out.size()));
  return out;
}

bool PatchBuilder::WriteTo(const std::string& path, size_t cut) const {
  std::string bytes = Build(cut);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  return static_cast<bool>(f.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
}
