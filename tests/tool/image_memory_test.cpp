// The memory a run may take: sizes as users write them, frames in flight
// bounded by the budget, and the tool under a frame budget (--memory) or an
// address-space limit (ulimit -v), the latter from the smallest at which it
// starts at all (the system's loader maps its libraries) to a few hundred MiB
// more, with one thread and with one per core. Each run renders the frame
// right or ends with the out-of-memory code (a budget it cannot read, the
// usage code) and one line, writing no output and leaving an old one
// untouched; none crashes or hangs. A frame larger than the budget is refused
// before any pixel is decoded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/sanitizer_build.h"
#include "tests/support/tool_run.h"
#include "tool/run/memory_budget.h"
#include "tool/run/tool_error.h"

namespace facetta::test {
namespace {

constexpr int kUsageError = 2;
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

TEST(ImageMemory, SizesAsUsersWriteThem) {
  const struct {
    const char* text;
    std::optional<std::size_t> bytes;
  } rows[] = {
      {"65536", 65536},
      {"512K", std::size_t{512} << 10},
      {"512M", std::size_t{512} << 20},
      {"4G", std::size_t{4} << 30},
      {"1.5GiB", std::size_t{3} << 29},
      {"800MB", std::size_t{800} << 20},
      {"2t", std::size_t{2} << 40},
      {"", std::nullopt},
      {"lots", std::nullopt},
      {"-1G", std::nullopt},
      {"0", std::nullopt},
      {"4X", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(run::ParseMemorySize(row.text), row.bytes) << row.text;
  }
}

TEST(ImageMemory, FramesInFlightFitTheBudget) {
  run::MemoryBudget budget(1000, "--memory 1000");
  EXPECT_EQ(budget.FramesAtOnce(300, 8), 3);
  EXPECT_EQ(budget.FramesAtOnce(10, 8), 8);    // never more than the threads
  EXPECT_EQ(budget.FramesAtOnce(5000, 8), 1);  // one at least
  { const auto share = budget.Take(1000, "a.png"); }
  try {
    budget.Take(1001, "big.png");
    ADD_FAILURE() << "a frame larger than the budget was let through";
  } catch (const run::ToolError& error) {
    EXPECT_EQ(error.code(), run::ExitCode::kOutOfMemory);
    EXPECT_EQ(std::string(error.what()).rfind("big.png: ", 0), 0u) << error.what();
  }
}

TEST(ImageMemory, RendersOrSaysItIsOutOfMemory) {
  ScratchFolder originals;
  WriteChannels(originals / "in.png", PatternChannels(512, 512, 4));
  const std::string pattern = FileBytes(originals / "in.png");
  const std::string logo = std::string(FACETTA_SAMPLES_DIR) + "/logo.png";
  // What each input renders to with no limit.
  std::map<std::string, std::string> reference;
  for (const std::string& input : {std::string("in.png"), logo}) {
    ASSERT_EQ(RunTool({"render", input, "reference.png"}, originals.path()).exitCode, 0) << input;
    reference[input] = FileBytes(originals / "reference.png");
  }

  struct Row {
    std::string input;
    std::vector<std::string> options;
    // ulimit -v, in MiB above the smallest limit at which the tool starts.
    std::optional<long> aboveSmallest;
    bool oldOutput;              // an earlier run's output is there
    std::vector<int> exitCodes;  // those it may end with
    std::string starts = "";     // the line, where it fails
    std::string says = "";
    std::optional<long> fixedKiB = {};  // ulimit -v as it stands
  };
  // The frame budget: a frame beyond it, a budget that is no size, room enough.
  std::vector<Row> rows = {
      {"in.png", {"--memory", "1M"}, {}, false, {kOutOfMemoryError}, "facetta: in.png: "},
      {"in.png", {"--memory", "lots"}, {}, false, {kUsageError}, "facetta: --memory lots: "},
      {"in.png", {"--memory", "64M"}, {}, false, {0}},
  };
  // The address space: either end is right for each limit, but one must render.
  for (const long above : {0L, 32L, 96L, 160L, 384L}) {
    for (const bool oneThread : {false, true}) {
      rows.push_back({logo, {}, above, true, {0, kOutOfMemoryError}, "", ": out of memory"});
      if (oneThread) rows.back().options = {"--threads", "1"};
    }
  }

  // A PNG run maps no image library: the logo renders in less address space
  // than the library alone took to start.
  for (const bool oneThread : {false, true}) {
    rows.push_back({logo, {}, {}, true, {0}, "", "", 150000});
    if (oneThread) rows.back().options = {"--threads", "1"};
  }

  // The sanitizers reserve terabytes of address space for themselves.
  const bool limitsHold = !kAddressSanitizer && !kThreadSanitizer;
  const long smallest = limitsHold ? SmallestLimitToStart(originals) : 0;
  ASSERT_TRUE(!limitsHold || smallest > 0) << "the tool does not start even with 4 GiB";
  bool renderedUnderALimit = false;
  for (const Row& row : rows) {
    if ((row.aboveSmallest || row.fixedKiB) && !limitsHold) continue;
    const long limit = row.fixedKiB        ? *row.fixedKiB
                       : row.aboveSmallest ? smallest + *row.aboveSmallest * kMiB
                                           : 0;
    std::string label = row.input;
    for (const std::string& option : row.options) label += " " + option;
    if (limit != 0) label += ", ulimit -v " + std::to_string(limit);
    SCOPED_TRACE(label);
    ScratchFolder folder;
    WriteBytes(folder / "in.png", pattern);
    if (row.oldOutput) WriteBytes(folder / "out.png", kOldOutput);
    const std::vector<std::string> before = folder.Entries();

    std::vector<std::string> arguments = {"render", row.input, "out.png"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const ToolRun run = RunTool(arguments, folder.path(), Limited(limit));
    EXPECT_FALSE(run.endedBySignal) << run.exitCode;
    EXPECT_FALSE(run.timedOut);
    EXPECT_THAT(row.exitCodes, testing::Contains(run.exitCode)) << run.err;
    if (run.exitCode == 0) {
      renderedUnderALimit = renderedUnderALimit || limit != 0;
      EXPECT_EQ(FileBytes(folder / "out.png"), reference[row.input]);
      std::vector<std::string> after = before;
      if (!row.oldOutput) {
        after.push_back("out.png");
        std::ranges::sort(after);
      }
      EXPECT_EQ(folder.Entries(), after);
    } else {
      ASSERT_EQ(run.errLines().size(), 1u) << run.err;
      EXPECT_EQ(run.err.rfind(row.starts, 0), 0u) << run.err;
      EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
      EXPECT_EQ(folder.Entries(), before);
      if (row.oldOutput) {
        EXPECT_EQ(FileBytes(folder / "out.png"), kOldOutput);
      }
    }
  }
  EXPECT_TRUE(renderedUnderALimit || !limitsHold)
      << "no limit up to 384 MiB above the smallest rendered the logo";
}

// Frames in flight wait for room under the limit instead of each taking a
// thread and failing for want of memory.
TEST(ImageMemory, FramesWaitForRoomUnderTheLimit) {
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
