// What sanitizer builds of the tool and of its tests leave to the libraries
// they link, which are built without sanitizers (the suppressions in
// tests/sanitizers/, built in here). None of it is the tool's, and all is
// passed by without a word, so that a bad file still gets its one line.
#include "imageio/sanitizer_suppressions.h"
#include "util/sanitizer_build.h"

#if defined(FACETTA_ADDRESS_SANITIZER)
extern "C" const char* __lsan_default_suppressions() { return facetta::imageio::kLeakSuppressions; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

#if defined(FACETTA_THREAD_SANITIZER)
extern "C" const char* __tsan_default_suppressions() {
  return facetta::imageio::kThreadSuppressions;
}
extern "C" const char* __tsan_default_options() { return "print_suppressions=0"; }
#endif
