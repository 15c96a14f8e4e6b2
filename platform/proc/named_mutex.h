// A named mutex in the Windows sense: it exists while some process holds it, and creating it tells
// whether it already existed. The hold ends with the process.
#pragma once
#include <memory>
#include <string>

class NamedMutex {
 public:
  ~NamedMutex();
  // Creates or opens the mutex; *alreadyExisted tells whether another holder was there. Null
  // when the per-user runtime folder is unavailable.
  static std::unique_ptr<NamedMutex> Create(const std::string& name, bool* alreadyExisted);
  // True while some process holds the mutex; creates nothing.
  static bool Exists(const std::string& name);

 private:
  explicit NamedMutex(int fd) : fd_(fd) {}
  int fd_;
};
