// The tool under address-space limits (ulimit -v), from the smallest at which
// it starts at all (the system's loader maps its libraries) to a few hundred
// MiB more, with one thread and with one per core: each run renders the frame
// right or ends with the out-of-memory code and one line, the old output
// untouched; none crashes or hangs.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/sanitizer_build.h"
#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

constexpr int kOutOfMemoryError = 5;
// The loader's code when the libraries do not fit: the tool never ran.
constexpr int kNotLoaded = 127;
constexpr char kOldOutput[] = "the output of an earlier run";
constexpr long kMiB = 1024;  // in KiB, as ulimit -v counts

ToolRunOptions Limited(long kib) {
  ToolRunOptions options;
  options.addressSpaceKiB = kib;
  // Far beyond what any of these runs takes; only a hang reaches it.
  options.timeLimit = std::chrono::seconds(60);
  return options;
}

// The smallest limit, to 8 MiB, at which the system loads the tool at all.
long SmallestLimitToStart(const ScratchFolder& folder) {
  long fails = 64 * kMiB;
  long starts = 4096 * kMiB;
  if (RunTool({"--version"}, folder.path(), Limited(starts)).exitCode != 0) return 0;
  while (starts - fails > 8 * kMiB) {
    const long middle = (fails + starts) / 2;
    const int code = RunTool({"--version"}, folder.path(), Limited(middle)).exitCode;
    (code == kNotLoaded ? fails : starts) = middle;
  }
  return starts;
}

TEST(ToolMemoryLimit, RendersOrSaysItIsOutOfMemory) {
  // The sanitizers reserve terabytes of address space for themselves.
  if (kAddressSanitizer || kThreadSanitizer) GTEST_SKIP() << "address space taken by a sanitizer";
  ScratchFolder folder;
  const std::string logo = std::string(FACETTA_SAMPLES_DIR) + "/logo.png";
  ASSERT_EQ(RunTool({"render", logo, "reference.png"}, folder.path()).exitCode, 0);
  const std::string reference = FileBytes(folder / "reference.png");
  const long smallest = SmallestLimitToStart(folder);
  ASSERT_GT(smallest, 0) << "the tool does not start even with 4 GiB";

  bool rendered = false;
  for (const long above : {0L, 32L, 96L, 160L, 384L}) {
    for (const bool oneThread : {false, true}) {
      const long limit = smallest + above * kMiB;
      SCOPED_TRACE("ulimit -v " + std::to_string(limit) + (oneThread ? ", --threads 1" : ""));
      WriteBytes(folder / "out.png", kOldOutput);
      std::vector<std::string> arguments = {"render", logo, "out.png"};
      if (oneThread) arguments.insert(arguments.end(), {"--threads", "1"});
      const ToolRun run = RunTool(arguments, folder.path(), Limited(limit));
      EXPECT_FALSE(run.endedBySignal) << run.exitCode;
      EXPECT_FALSE(run.timedOut);
      if (run.exitCode == 0) {
        rendered = true;
        EXPECT_EQ(FileBytes(folder / "out.png"), reference);
      } else {
        EXPECT_EQ(run.exitCode, kOutOfMemoryError) << run.err;
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_NE(run.err.find(": out of memory"), std::string::npos) << run.err;
        EXPECT_EQ(FileBytes(folder / "out.png"), kOldOutput);
      }
      const std::vector<std::string> entries = {"out.png", "reference.png"};
      EXPECT_EQ(folder.Entries(), entries);
    }
  }
  EXPECT_TRUE(rendered) << "no limit up to 384 MiB above the smallest rendered the logo";
}

// Frames in flight wait for room under the limit instead of each taking a
// thread and failing for want of memory.
TEST(ToolMemoryLimit, FramesWaitForRoomUnderTheLimit) {
  if (kAddressSanitizer || kThreadSanitizer) GTEST_SKIP() << "address space taken by a sanitizer";
  ScratchFolder folder;
  constexpr int kFrames = 6;
  for (int frame = 1; frame <= kFrames; ++frame) {
    WriteChannels(folder / ("in." + std::to_string(frame) + ".png"),
                  PatternChannels(2048, 2048, 4, frame));
  }
  // Room for about two of these frames (some 60 MiB each) beside the pool.
  const long limit = SmallestLimitToStart(folder) + 192 * kMiB;
  ASSERT_GT(limit, 192 * kMiB);
  const ToolRun run =
      RunTool({"render", "in.#.png", "out.#.png", "--threads", "6"}, folder.path(), Limited(limit));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (int frame = 1; frame <= kFrames; ++frame) {
    EXPECT_TRUE(
        std::filesystem::is_regular_file(folder / ("out." + std::to_string(frame) + ".png")))
        << frame;
  }
}

}  // namespace
}  // namespace facetta::test
