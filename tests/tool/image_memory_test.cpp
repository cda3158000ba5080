// The memory a run may take: sizes as users write them, frames in flight
// bounded by the budget, a frame larger than the budget refused with the
// out-of-memory exit code before any pixel is decoded.
#include <gtest/gtest.h>

#include "tests/support/tool_run.h"
#include "tool/run/memory_budget.h"
#include "tool/run/tool_error.h"

namespace facetta::test {
namespace {

constexpr int kUsageError = 2;
constexpr int kOutOfMemoryError = 5;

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

TEST(ImageMemory, TheToolRefusesFramesBeyondItsLimit) {
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(512, 512, 4));
  const struct {
    const char* memory;
    int exitCode;
    std::string line;
  } rows[] = {
      {"1M", kOutOfMemoryError, "facetta: in.png: "},
      {"lots", kUsageError, "facetta: --memory lots: "},
      {"64M", 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.memory);
    const ToolRun run =
        RunTool({"render", "in.png", "out.png", "--memory", row.memory}, folder.path());
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_EQ(std::filesystem::exists(folder.path() / "out.png"), row.exitCode == 0);
    if (row.exitCode == 0) continue;
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind(row.line, 0), 0u) << run.err;
  }
}

}  // namespace
}  // namespace facetta::test
