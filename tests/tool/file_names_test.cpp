// Names that are legal render like any other: outputs of up to 255 bytes,
// whose temporary names are cut instead, and single files whose names hold
// '#' or '%': an input because it exists, an output because --no-pattern
// says so.
#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

// Rendering must not depend on how files are called: one picture is rendered under plain names for
// reference, then copied under each row's input name and rendered again, and the two outputs must
// match byte for byte. The second test turns to sequences, where a '#' in a folder's name is
// literal while one in the file's name stands for the frame, and to --no-pattern, which makes such
// a name a plain file.
TEST(FileNames, LegalNamesRender) {
  const struct {
    const char* label;
    std::string in;
    std::string out;
    std::vector<std::string> options;
  } rows[] = {
      {"an output name of 244 bytes", "in.png", std::string(240, 'o') + ".png", {}},
      {"an output name of 255 bytes", "in.png", std::string(251, 'o') + ".png", {}},
      {"an output name of 255 bytes in characters of two",
       "in.png",
       std::string(1, 'o') +
           [] {
             // Each pair of bytes is one UTF-8 character, so the name is 1 + 125 * 2 + 4 = 255
             // bytes. The single 'o' in front puts the character boundaries at odd offsets, so a
             // cut after an even number of bytes would split a character.
             std::string accents;
             for (int i = 0; i < 125; ++i) accents += "\xC3\xA9";
             return accents;
           }() +
           ".png",
       {}},
      {"'%' in the input's name", "my%20file.png", "out.png", {}},
      {"'#' in the input's name", "take#2.png", "bevelled.png", {}},
      {"'%' in both names, with --no-pattern", "my%20file.png", "out%20file.png", {"--no-pattern"}},
      {"'#' in both names, with --no-pattern",
       "take#2.png",
       "take#2-bevelled.png",
       {"--no-pattern"}},
      {"'#' in a folder's name", "a#b/in.png", "a#b/out.png", {}},
      {"an output that reads as a pattern, with --no-pattern",
       "in.png",
       "out.####.png",
       {"--no-pattern"}},
  };
  ScratchFolder source;
  WriteChannels(source / "plain.png", PatternChannels(24, 16, 4));
  // Every row is measured against this render, so the test stops here if it fails.
  ASSERT_EQ(RunTool({"render", "plain.png", "reference.png"}, source.path()).exitCode, 0);
  const std::string reference = FileBytes(source / "reference.png");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    std::filesystem::create_directory(folder.path() / "a#b");
    // The folder a#b has to exist by now, as one row's input is copied into it.
    std::filesystem::copy_file(source / "plain.png", folder / row.in);

    std::vector<std::string> arguments = {"render", row.in, row.out};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const ToolRun run = RunTool(arguments, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FileBytes(folder / row.out), reference);
    // Recursive, because one row's output lands in a#b; a name with a leading dot counts as a
    // leftover.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
  }
}

TEST(FileNames, PatternsInFoldersThatHoldHashesAndNoPatternForMissingFiles) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.path() / "take#2");
  // The numbers are unpadded to suit a single '#': frame 3 is in.3.png. The frame also seeds the
  // pattern, so the pictures differ.
  for (int frame = 1; frame <= 3; ++frame) {
    WriteChannels(folder / ("take#2/in." + std::to_string(frame) + ".png"),
                  PatternChannels(8, 8, 4, frame));
  }
  const ToolRun sequence =
      RunTool({"render", "take#2/in.#.png", "take#2/out.#.png"}, folder.path());
  ASSERT_EQ(sequence.exitCode, 0) << sequence.err;
  EXPECT_EQ(ReadChannels(folder / "take#2/out.3.png").width, 8);

  // With --no-pattern the name is a file, and a missing one says so.
  const ToolRun plain =
      RunTool({"render", "take#2/in.#.png", "out.png", "--no-pattern"}, folder.path());
  // An input error, not the usage error 2 that a pattern rendered into a single file gets, shows
  // that the name was not read as a pattern, although frames 1 to 3 are there to match it.
  EXPECT_EQ(plain.exitCode, 3);
  EXPECT_EQ(plain.err, "facetta: take#2/in.#.png: no such file\n");
}

}  // namespace
}  // namespace facetta::test
