// Renders the fuzz target checks, outside the fuzzer: every seed of its
// corpus, and the inputs it found that once failed, as cases of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/frame.h"
#include "tests/support/render_check.h"
#include "tests/support/session.h"

namespace facetta::test {
namespace {

RenderChecker& Checker() {
  static RenderChecker checker(Plugin(), 4);
  return checker;
}

TEST(FuzzCorpus, EverySeedPassesTheChecks) {
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FACETTA_FUZZ_CORPUS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(Checker().Check(DecodeRenderCase(bytes.data(), bytes.size())), "")
        << entry.path().filename();
    ++seeds;
  }
  EXPECT_GT(seeds, 0u) << "no seeds in " << FACETTA_FUZZ_CORPUS;
}

// What the fuzzer found, each written out as the render that showed it.
TEST(FuzzFindings, RendersThatOnceFailed) {
  const struct {
    const char* label;
    RenderCase c;
  } findings[] = {
      // The bounds scan leaves the inverted seed of an extent inside out as
      // it found it, which then looked like a box: the output was shaded.
      {"an input extent inside out is an empty layer",
       {{12, 10, 0, 0}, {0, 0, 12, 10}, kDefaultValues, {}, 37}},
  };
  for (const auto& finding : findings) {
    EXPECT_EQ(Checker().Check(finding.c), "") << finding.label;
  }
}

}  // namespace
}  // namespace facetta::test
