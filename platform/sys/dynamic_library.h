// Shared libraries loaded at run time (LoadLibrary and GetProcAddress in the system's terms).
#pragma once
#include <string>

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary() { Unload(); }
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library at exactly `fullPath` (never searched for on the library path). False with
  // the loader's reason in Error() when it cannot be loaded.
  bool Load(const std::string& fullPath);
  void Unload();
  bool Loaded() const { return handle_ != nullptr; }
  // The address of an exported symbol, null when it is missing.
  void* Symbol(const std::string& name);
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};
