// libFuzzer target: one whole render through the reference host from the
// fuzzer's bytes, checked as the regular tests check the corpus. A failed
// check aborts, so the fuzzer keeps the input that caused it.
#include <cstdio>
#include <cstdlib>

#include "refhost/plugin_library.h"
#include "tests/support/render_check.h"

namespace {

// Enough threads that the pool's passes and the shuffled visits overlap.
constexpr int kThreads = 4;

facetta::test::RenderChecker* g_checker = nullptr;

}  // namespace

// The plug-in is loaded before the first input, so that its coverage is
// counted from the start.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  static const facetta::refhost::PluginLibrary plugin(FACETTA_PLUGIN_PATH);
  static facetta::test::RenderChecker checker(plugin, kThreads);
  g_checker = &checker;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failures = g_checker->Check(facetta::test::DecodeRenderCase(data, size));
  if (!failures.empty()) {
    std::fputs(failures.c_str(), stderr);
    std::abort();
  }
  return 0;
}
