// What sanitizer builds of the tool and of its tests leave to the libraries
// they link, which are built without sanitizers.
//
// OpenImageIO's PNG reader fetches its error text inside a libpng callback
// that libpng then jumps out of, so the text of a corrupt PNG's error is never
// freed. OpenImageIO's thread pool and oneTBB's scheduler hand work over
// inside uninstrumented libraries, where a thread sanitizer cannot see the
// hand-off; only the libraries' own calls are passed over, not the code that
// they run. None of it is the tool's, and all is passed by without a
// word, so that a bad file still gets its one line.
#include "util/sanitizer_build.h"

#if defined(FACETTA_ADDRESS_SANITIZER)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:OpenImageIO_v2_4::ImageInput::geterror\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

#if defined(FACETTA_THREAD_SANITIZER)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libOpenImageIO_Util.so\n"
         "called_from_lib:libOpenImageIO.so\n"
         "called_from_lib:libtbb.so\n";
}
extern "C" const char* __tsan_default_options() { return "print_suppressions=0"; }
#endif
