// Bad files get one line naming the file as given, the exit code of their
// kind, and no output or temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

// One table drives most of this: each row runs "render in out" in a scratch folder built anew, so
// no row sees what an earlier one left behind. The folder's listing and the bytes of valid.png are
// compared across the run to show that nothing was written. The last test renders a width of
// 32767, one below the 32768 that the wide.pgm row expects to be refused, which pins the limit
// from both sides.
constexpr int kInputError = 3;
constexpr int kOutputError = 4;
constexpr int kUsageError = 2;

// Hands back the bytes rather than a path, so every row can store them whole, cut short or under a
// misleading extension.
std::string ValidPng() {
  ScratchFolder folder;
  WriteChannels(folder / "valid.png", PatternChannels(32, 32, 4));
  return FileBytes(folder / "valid.png");
}

TEST(BadInput, OneLineNamingTheFileAndNothingWritten) {
  const std::string png = ValidPng();
  struct Case {
    std::string what;
    std::string in;
    std::string out;
    int exitCode;
    std::string named;       // the file the line must name
    std::string cause = "";  // what the line must say of it, where it matters
  };
  // A row's names only mean something together with the files made in the loop below: missing.png,
  // nowhere/ and gone.png must stay absent there, and a new row that needs a file must have it
  // made there.
  const Case cases[] = {
      {"missing input", "missing.png", "out.png", kInputError, "missing.png"},
      {"not an image", "garbage.png", "out.png", kInputError, "garbage.png"},
      {"truncated image", "truncated.png", "out.png", kInputError, "truncated.png"},
      {"zero-size image", "empty.pgm", "out.png", kInputError, "empty.pgm"},
      {"beyond the 16-bit limit", "wide.pgm", "out.png", kInputError, "wide.pgm"},
      {"a folder as input", "folder", "out.png", kInputError, "folder"},
      {"unknown extension", "valid.png", "out.xyz", kOutputError, "out.xyz"},
      {"no extension", "valid.png", "out", kOutputError, "out"},
      // Formats that write no file, and would print to the terminal.
      {"a null output", "valid.png", "out.null", kOutputError, "out.null"},
      {"a terminal output", "valid.png", "out.term", kOutputError, "out.term"},
      {"missing output folder", "valid.png", "nowhere/out.png", kOutputError, "nowhere/out.png"},
      {"a folder as output", "valid.png", "shelf.png", kOutputError, "shelf.png"},
      {"the input by another path", "valid.png", "./folder/../valid.png", kOutputError,
       "./folder/../valid.png"},
      {"the input by a hard link", "valid.png", "linked.png", kOutputError, "linked.png"},
      {"a pattern into a file", "f.####.png", "out.png", kUsageError, "out.png"},
      {"a bad pattern", "f.##.#.png", "g.##.#.png", kUsageError, "f.##.#.png"},
      // Opened, each would block for ever, or feed the format probe without end.
      {"a FIFO", "fifo.png", "out.png", kInputError, "fifo.png", "is a FIFO, not an image file"},
      {"a link to /dev/zero", "zero.png", "out.png", kInputError, "zero.png",
       "is a link to /dev/zero, a character device, not an image file"},
      {"a link to /dev/urandom", "urandom.exr", "out.png", kInputError, "urandom.exr",
       "is a link to /dev/urandom, a character device, not an image file"},
      {"a name in the null format", "made-up.null", "out.png", kInputError, "made-up.null",
       "the extension names the image library's null format, which reads no file"},
      {"a loop of links", "loop.png", "out.png", kInputError, "loop.png",
       "a loop of symbolic links"},
      {"a link to nothing", "dangling.png", "out.png", kInputError, "dangling.png",
       "a symbolic link to gone.png, which does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    WriteBytes(folder / "valid.png", png);
    WriteBytes(folder / "garbage.png", "these bytes are no image at all");
    // Half the bytes still begin with the PNG signature, so the file looks right until its data
    // ends early.
    WriteBytes(folder / "truncated.png", png.substr(0, png.size() / 2));
    WriteBytes(folder / "empty.pgm", "P5\n0 0\n255\n");
    // Only the header: the size is refused before any pixel is read.
    WriteBytes(folder / "wide.pgm", "P5\n32768 1\n255\n");
    // Serves two rows: as an input itself, and as the step that lets ./folder/../valid.png
    // resolve.
    std::filesystem::create_directory(folder.path() / "folder");
    std::filesystem::create_directory(folder.path() / "shelf.png");
    // A hard link shares the inode, so comparing path text cannot tell that both names are one
    // file. Were the link not made, its row would be testing an ordinary new output.
    ASSERT_EQ(link((folder / "valid.png").c_str(), (folder / "linked.png").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "fifo.png").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", folder.path() / "zero.png");
    std::filesystem::create_symlink("/dev/urandom", folder.path() / "urandom.exr");
    // Real PNG content, so only the extension can be the reason for refusal.
    WriteBytes(folder / "made-up.null", png);
    std::filesystem::create_symlink("loop.png", folder.path() / "loop.png");
    std::filesystem::create_symlink("gone.png", folder.path() / "dangling.png");
    // Taken after the last set-up step; anything the run adds, even a temporary file, makes the
    // later listing differ.
    const std::vector<std::string> before = folder.Entries();

    ToolRunOptions options;
    // Opening a FIFO with no writer blocks, and the devices never reach an end, so a regression
    // here would hang; this cuts the default 300 seconds short.
    options.timeLimit = std::chrono::seconds(60);
    const ToolRun run = RunTool({"render", c.in, c.out}, folder.path(), options);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    // rfind from position 0 can match only at the start, so this is a prefix test, such as
    // "facetta: garbage.png: ".
    EXPECT_EQ(run.err.rfind("facetta: " + c.named + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder.Entries(), before);
    // Overwriting the input through its other path would leave the same list of names, so the
    // content is compared as well.
    EXPECT_EQ(FileBytes(folder / "valid.png"), png);
  }
}

// One row high keeps the picture small: 32767 pixels of 4 channels are 131068 bytes.
TEST(BadInput, TheLargestImageThePluginTakesRenders) {
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(32767, 1, 4));
  const ToolRun run = RunTool({"render", "in.png", "out.png"}, folder.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadChannels(folder / "out.png").width, 32767);
}

}  // namespace
}  // namespace facetta::test
