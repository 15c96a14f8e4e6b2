// Reads a pipe to its end, for tests that take a child's whole output.
#pragma once
#include <string>

#include "platform/proc/process.h"

namespace zvtest {

inline std::string ReadAll(int fd) {
  std::string out;
  char buf[256];
  long n;
  while ((n = ReadPipe(fd, buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace zvtest
