// "-" as IN reads one image from standard input, "-" as OUT writes one to
// standard output, in --format or the input's format; a failure is one line
// on stderr and nothing on standard output.
#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

constexpr int kInputError = 3;
constexpr int kOutputError = 4;

TEST(ImageStream, StandardInputAndOutputCarryOneImage) {
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(40, 30, 4));
  ASSERT_EQ(RunTool({"render", "in.png", "want.png"}, folder.path()).exitCode, 0);
  const Channels want = ReadChannels(folder / "want.png");
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    std::string stdinFile;
    std::string format;  // of what comes out on standard output, if anything
  } rows[] = {
      {"file to standard output", {"render", "in.png", "-"}, "/dev/null", "png"},
      {"standard input to file", {"render", "-", "got.png"}, "in.png", ""},
      {"standard input to standard output", {"render", "-", "-"}, "in.png", "png"},
      {"standard output in another format",
       {"render", "-", "-", "--format", "tif"},
       "in.png",
       "tiff"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove(folder.path() / "got.png");
    const ToolRun run =
        RunTool(row.arguments, folder.path(),
                row.stdinFile.starts_with("/") ? row.stdinFile : folder / row.stdinFile);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string got = folder / "got.png";
    if (!row.format.empty()) {
      got = folder / ("got." + row.format);
      WriteBytes(got, run.out);
      EXPECT_EQ(ReadStored(got).format, row.format);
    }
    EXPECT_EQ(ReadChannels(got).values, want.values);
  }
}

TEST(ImageStream, FailuresAreOneLineAndNothingOnStandardOutput) {
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(8, 8, 4));
  WriteBytes(folder / "garbage", "these bytes are no image at all");
  WriteBytes(folder / "empty", "");
  // Frames one after another, as ffmpeg's image2pipe writes them.
  ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5",
                        "-frames:v", "3", "-f", "image2pipe", "-c:v", "png", "-y", "stream"},
                       folder.path())
                .exitCode,
            0);
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    std::string stdinFile;
    int exitCode;
    std::string line;  // how the line starts
  } rows[] = {
      {"no image on standard input",
       {"render", "-", "out.png"},
       "garbage",
       kInputError,
       "facetta: standard input: "},
      {"empty standard input",
       {"render", "-", "out.png"},
       "empty",
       kInputError,
       "facetta: standard input: "},
      {"a stream of three images on standard input",
       {"render", "-", "out.png"},
       "stream",
       kInputError,
       "facetta: standard input: holds 3 PNG images one after another "},
      {"an unknown format",
       {"render", "in.png", "-", "--format", "xyz"},
       "empty",
       kOutputError,
       "facetta: standard output: "},
      {"a format that writes no file",
       {"render", "in.png", "-", "--format", "term"},
       "empty",
       kOutputError,
       "facetta: standard output: "},
  };
  // Where the copy of standard input is kept while it is read.
  ScratchFolder temporary;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const ToolRun run = RunTool(
        row.arguments, folder.path(),
        {.input = folder / row.stdinFile, .environment = {"TMPDIR=" + temporary.path().string()}});
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    // A refused input's copy goes with it.
    EXPECT_TRUE(temporary.Entries().empty());
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind(row.line, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.png"));
  }
}

}  // namespace
}  // namespace facetta::test
