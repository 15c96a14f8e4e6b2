#pragma once

#include <cstdlib>

namespace zvtest {

// Programs that a test starts are sanitised builds too; they inherit these settings.
// Leaks inside the display libraries are theirs. The runtime's dynamic-TLS interceptor of this
// compiler can misread a block's header and crash the leak checker's thread stop at exit, which
// turns a clean exit into code 1; the leak check works without it.
inline void SetChildSanitizerOptions() {
  setenv("LSAN_OPTIONS", "suppressions=" ZV_SOURCE_DIR "/tests/lsan.supp", 1);
  setenv("ASAN_OPTIONS", "detect_leaks=1:intercept_tls_get_addr=0", 1);
}

}  // namespace zvtest
