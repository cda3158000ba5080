// Frame patterns and ranges: the names a frame gets, the frames found on
// disk, and the patterns and ranges refused.
#include "tool/run/frame_pattern.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "tests/support/tool_run.h"
#include "tool/run/frame_plan.h"
#include "tool/run/tool_error.h"

namespace facetta::test {
namespace {

using run::FramePattern;
using run::ToolError;

// Parses patterns and frame ranges through the library calls and runs the whole tool where the
// message shown to the user matters. FramePattern::Parse gives an empty result for a name without
// a placeholder and throws ToolError for a malformed one. A parsed pattern then names one file
// through FileFor or lists a folder through FramesOnDisk. Tests that need files make their own
// ScratchFolder, so they share no state.
TEST(FramePatterns, NameEachFrame) {
  struct Case {
    std::string pattern;
    int frame;
    std::string file;
  };
  // The width is a minimum, so 123 through ## stays 123. A minus sign counts towards it: -3
  // through %04d gives -003, four characters in all.
  const Case cases[] = {
      {"shot.####.png", 7, "shot.0007.png"},
      {"shot.%04d.png", 7, "shot.0007.png"},
      {"shot.#.png", 12, "shot.12.png"},
      {"shot.%d.png", 12345, "shot.12345.png"},
      {"shot.##.png", 123, "shot.123.png"},
      {"a/b.c/s_######.exr", 42, "a/b.c/s_000042.exr"},
      {"shot.%04d.png", -3, "shot.-003.png"},
      {"../x#.tif", 0, "../x0.tif"},
      // '@' is one digit too, alone or beside '#'.
      {"shot.@@@@.png", 7, "shot.0007.png"},
      {"shot.@.png", 12, "shot.12.png"},
      {"shot.#@@.png", 5, "shot.005.png"},
  };
  for (const Case& c : cases) {
    const auto pattern = FramePattern::Parse(c.pattern);
    // Stops at an empty result, since the next line dereferences it.
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->FileFor(c.frame), c.file) << c.pattern;
  }
  // Digits written out, such as 0001, are no placeholder. The result is empty and nothing is
  // thrown, so a caller can tell a plain name from a bad pattern.
  EXPECT_FALSE(FramePattern::Parse("plain.png"));
  EXPECT_FALSE(FramePattern::Parse("dir/plain.0001.png"));
}

TEST(FramePatterns, RefuseMalformedPatterns) {
  for (const char* text : {"a.##.#.png", "a.#.%04d.png", "a.@.#.png", "d#/a.png", "%04d/a.png",
                           "a.%s.png", "a.%4d.png", "100%.png", "a.%04x.png"}) {
    try {
      FramePattern::Parse(text);
      ADD_FAILURE() << text << " was taken";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.code(), run::ExitCode::kUsage) << text;
      EXPECT_EQ(std::string(error.what()).rfind(text, 0), 0u) << error.what();
    }
  }
}

TEST(FramePatterns, FindTheFramesOnDisk) {
  ScratchFolder folder;
  // The plus sign must match literally; read as a regular expression, s+1 would miss these names.
  // The expected list runs in numeric order, with -002 as frame -2 and 12345 outgrowing the
  // padding.
  for (const char* name :
       {"s+1.0001.png", "s+1.0002.png", "s+1.0010.png", "s+1.12345.png", "s+1.-002.png",
        "s+1.00011.png", "s+1.abcd.png", "s+1.0003.tif", "t.0004.png"}) {
    WriteBytes(folder / name, "");
  }
  std::filesystem::create_directory(folder.path() / "s+1.0005.png");
  const auto pattern = FramePattern::Parse(folder / "s+1.####.png");
  ASSERT_TRUE(pattern);
  // 00011 is not how frame 11 is named, and a folder is not a frame.
  EXPECT_EQ(pattern->FramesOnDisk(), (std::vector<int>{-2, 1, 2, 10, 12345}));
  EXPECT_TRUE(FramePattern::Parse(folder / "none.%04d.png")->FramesOnDisk().empty());
}

// Nothing found: the line says what was looked for and, where the files on
// disk are named with another padding, which pattern finds them.
TEST(FramePatterns, NoFramesSaysWhatWasLookedForAndWhatIsThere) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> arguments;
    std::vector<std::string> said;  // parts of the one line
  };
  const Case cases[] = {
      // oiiotool's '#' is four digits.
      {{"s.0001.png", "s.0002.png", "s.0010.png"},
       {"s.#.png", "o.#.png"},
       {"facetta: s.#.png: no frames found: looked in the current folder for s.<frame>.png, "
        "the frame number unpadded (such as s.7.png); there are 3 files, s.0001.png to "
        "s.0010.png, which oiiotool finds, as it reads '#' as four digits; here each '#' is "
        "one; for them write s.####.png or s.%04d.png"}},
      {{"s.0001.png"},
       {"s.%d.png", "o.%d.png"},
       {"there is s.0001.png; for it write s.####.png or"}},
      {{"s.1.png", "s.12.png"},
       {"s.@@@@.png", "o.@@@@.png"},
       {"zero-padded to 4 digits (such as s.0001.png)", "s.1.png to s.12.png",
        "write s.#.png or s.%d.png"}},
      {{"s.00001.png"}, {"s.##.png", "o.##.png"}, {"write s.#####.png or s.%05d.png"}},
      // Of a range too, when none of its frames is there.
      {{"s.0001.png", "s.0002.png"},
       {"s.#.png", "o.#.png", "--frames", "1-2"},
       {"s.#.png: none of frames 1-2 found", "oiiotool finds"}},
      // Nothing like a frame at all: only what was looked for.
      {{"t.0001.png", "s.0001.tif", "s.x.png"},
       {"s.####.png", "o.####.png"},
       {"(such as s.0001.png)\n"}},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    for (const std::string& file : c.files) WriteBytes(folder / file, "");
    std::vector<std::string> arguments = {"render"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // The file names are relative, so the tool has to run inside the folder.
    const ToolRun run = RunTool(arguments, folder.path());
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.errLines().size(), 1u);
    // Parts are looked for anywhere in the text. The last case ends its part with a newline, which
    // proves that no hint follows it.
    for (const std::string& part : c.said) EXPECT_NE(run.err.find(part), std::string::npos) << part;
  }
}

TEST(FrameRanges, ExpandOrRefuse) {
  struct Case {
    std::string text;
    std::vector<int> frames;
  };
  const Case taken[] = {
      {"1-5", {1, 2, 3, 4, 5}},  {"7", {7}},
      {"3-1", {3, 2, 1}},        {"1,5,9", {1, 5, 9}},
      {"1-9x4", {1, 5, 9}},      {"-2-1", {-2, -1, 0, 1}},
      {"1-3,2-4", {1, 2, 3, 4}}, {"1-10y3", {2, 3, 5, 6, 8, 9}},
  };
  for (const Case& c : taken) {
    EXPECT_EQ(run::ParseFrameRange(c.text), c.frames) << c.text;
  }
  for (const char* text :
       {"", "x", "1-", "1..3", "1-5abc", "1-3,", "1,,2", " 1-3", "1-9999999", "1-5y1"}) {
    try {
      run::ParseFrameRange(text);
      ADD_FAILURE() << "'" << text << "' was taken";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.code(), run::ExitCode::kUsage) << text;
      EXPECT_EQ(std::string(error.what()).rfind(std::string("--frames ") + text, 0), 0u);
    }
  }
}

// What a message shows of the frames found: the runs, read back by --frames
// as the same frames, and a long list summed up on one line.
TEST(FrameRanges, TextOfFramesReadsBackAsThem) {
  struct Case {
    std::vector<int> frames;
    std::string text;
  };
  const Case cases[] = {
      {{1}, "1"},
      {{1, 2, 3}, "1-3"},
      {{-2, -1, 0, 1}, "-2-1"},
      {{1, 2, 3, 5, 7, 8}, "1-3,5,7-8"},
      {{1, 3, 5, 7, 9, 11, 13, 14}, "1,3,5,7,9,11,... (8 frames in all, to 14)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run::FrameRangeText(c.frames), c.text);
    if (c.text.find("...") == std::string::npos) {
      EXPECT_EQ(run::ParseFrameRange(run::FrameRangeText(c.frames)), c.frames) << c.text;
    }
  }
}

// The frames of a stream count on without end; past the largest frame
// number they have none, rather than wrapping round.
TEST(FrameRanges, NumberTheImagesOfAFileOrAStream) {
  constexpr int kLargest = std::numeric_limits<int>::max();
  const struct {
    std::vector<int> numbers;
    std::size_t index;
    std::optional<int> frame;
  } cases[] = {
      {{}, 0, 1},
      {{}, kLargest - 1, kLargest},
      {{}, kLargest, std::nullopt},
      {{-5}, 3, -2},
      {{999999999}, kLargest - 999999999, kLargest},
      {{999999999}, kLargest - 999999999 + 1u, std::nullopt},
      {{7, 3}, 1, 3},
      {{7, 3}, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run::NumberedFrame(c.numbers, c.index), c.frame) << c.index;
  }
}

}  // namespace
}  // namespace facetta::test
