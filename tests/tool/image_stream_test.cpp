// "-" as IN reads one image from standard input, "-" as OUT writes one to
// standard output, in --format or the input's format; a stream of images on
// standard input is rendered image by image, in order, into a frame pattern
// or onto standard output as a stream of its own; a failure is one line on
// stderr and nothing on standard output.
#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

// Runs the tool's render command with a chosen file as standard input and checks exit code,
// standard error and standard output together. The first test renders once from file to file and
// holds each streamed run against those pixels; the second gives the command inputs and formats
// that must fail. Each test walks a table of rows in one scratch folder, so what one row writes is
// still there for the next.
constexpr int kInputError = 3;
constexpr int kOutputError = 4;

TEST(ImageStream, StandardInputAndOutputCarryOneImage) {
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(40, 30, 4));
  // This plain render is the reference: the rows show that streaming changes no pixel, not that
  // the rendering itself is right.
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
    // Without this, a row that wrote nothing could pass on the got.png an earlier row left behind.
    std::filesystem::remove(folder.path() / "got.png");
    // An absolute path such as /dev/null goes through as it stands; a bare name is looked up in
    // the scratch folder.
    const ToolRun run =
        RunTool(row.arguments, folder.path(),
                row.stdinFile.starts_with("/") ? row.stdinFile : folder / row.stdinFile);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string got = folder / "got.png";
    if (!row.format.empty()) {
      got = folder / ("got." + row.format);
      WriteBytes(got, run.out);
      // The reader's own name for the format is compared, hence "tiff" here where the option says
      // "tif".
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
      {"a stream of three images on standard input into one file",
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

TEST(ImageStream, StreamsOfImagesAreRenderedInOrder) {
  ScratchFolder folder;
  constexpr int kImages = 4;
  // Each image different, one after another as ffmpeg's image2pipe writes
  // them; ffmpeg takes them out as files too, and the tool renders those.
  ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=48x32:rate=5",
                        "-frames:v", std::to_string(kImages), "-f", "image2pipe", "-c:v", "png",
                        "-y", "stream"},
                       folder.path())
                .exitCode,
            0);
  ASSERT_EQ(RunProgram(
                {"ffmpeg", "-v", "error", "-f", "image2pipe", "-i", "stream", "-y", "frame.%d.png"},
                folder.path())
                .exitCode,
            0);
  ASSERT_EQ(RunTool({"render", "frame.#.png", "want.#.png"}, folder.path()).exitCode, 0);
  const std::string stream = FileBytes(folder / "stream");
  WriteBytes(folder / "cut", stream.substr(0, stream.size() - 100));

  const struct {
    const char* label;
    std::vector<std::string> arguments;
    std::string stdinFile;
    int exitCode;
    std::vector<std::string> written;  // for image 1, 2, ... in order; "-": standard output
    std::string line;                  // how the one line on stderr starts, if any
  } rows[] = {
      {"into a pattern",
       {"render", "-", "o/f.####.png"},
       "stream",
       0,
       {"o/f.0001.png", "o/f.0002.png", "o/f.0003.png", "o/f.0004.png"},
       ""},
      {"into a pattern, numbered from --frames",
       {"render", "-", "o/f.%d.png", "--frames", "10", "--threads", "2"},
       "stream",
       0,
       {"o/f.10.png", "o/f.11.png", "o/f.12.png", "o/f.13.png"},
       ""},
      {"onto standard output", {"render", "-", "-"}, "stream", 0, {"-", "-", "-", "-"}, ""},
      {"cut short in its last image: those before are written",
       {"render", "-", "o/f.####.png"},
       "cut",
       3,
       {"o/f.0001.png", "o/f.0002.png", "o/f.0003.png"},
       "facetta: standard input: cut short in image 4 of the stream, after 3 whole PNG images"},
      {"more images than a list of --frames numbers",
       {"render", "-", "o/f.####.png", "--frames", "7,8"},
       "stream",
       2,
       {"o/f.0007.png", "o/f.0008.png"},
       "facetta: --frames: standard input holds more than"},
  };
  ScratchFolder temporary;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove_all(folder / "o");
    std::filesystem::create_directory(folder / "o");
    const ToolRun run = RunTool(
        row.arguments, folder.path(),
        {.input = folder / row.stdinFile, .environment = {"TMPDIR=" + temporary.path().string()}});
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    if (row.line.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      ASSERT_EQ(run.errLines().size(), 1u) << run.err;
      EXPECT_EQ(run.err.rfind(row.line, 0), 0u) << run.err;
    }
    // The images' copies and the outputs waiting for their turn go with the run.
    EXPECT_TRUE(temporary.Entries().empty());
    if (row.written.front() == "-") {
      // ffmpeg splits what came out into its images again.
      WriteBytes(folder / "out.stream", run.out);
      ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-f", "image2pipe", "-i", "out.stream", "-y",
                            "o/got.%d.png"},
                           folder.path())
                    .exitCode,
                0);
    } else {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "o"),
                            std::filesystem::directory_iterator()),
              static_cast<long>(row.written.size()));
    for (std::size_t k = 0; k < row.written.size(); ++k) {
      const std::string got =
          row.written[k] == "-" ? "o/got." + std::to_string(k + 1) + ".png" : row.written[k];
      SCOPED_TRACE(got);
      EXPECT_EQ(ReadChannels(folder / got).values,
                ReadChannels(folder / ("want." + std::to_string(k + 1) + ".png")).values);
    }
  }
}

}  // namespace
}  // namespace facetta::test
