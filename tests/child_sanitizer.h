#pragma once

#include <cstdlib>
#include <string>

namespace zvtest {

// A sanitizer option naming a path: the sanitizers split their options at blanks unless a value
// is quoted, and the folder may hold blanks.
inline std::string PathOption(const char* name, const std::string& path) {
  const char quote = path.find('\'') == std::string::npos ? '\'' : '"';
  return std::string(name) + "=" + quote + path + quote;
}

inline std::string LeakSuppressionsOption() {
  return PathOption("suppressions", ZV_SOURCE_DIR "/tests/lsan.supp");
}

// Programs that a test starts are sanitised builds too; they inherit these settings.
// Leaks inside the display libraries are theirs. The runtime's dynamic-TLS interceptor of this
// compiler can misread a block's header and crash the leak checker's thread stop at exit, which
// turns a clean exit into code 1; the leak check works without it.
inline void SetChildSanitizerOptions() {
  setenv("LSAN_OPTIONS", LeakSuppressionsOption().c_str(), 1);
  setenv("ASAN_OPTIONS", "detect_leaks=1:intercept_tls_get_addr=0", 1);
}

}  // namespace zvtest
