// --subimage on files of several pages or parts made by oiiotool: the
// images chosen are rendered, each as the tool renders that image taken out
// alone; into a format that holds several the others come through as
// stored, in order and with their names; into one that holds one image the
// one chosen is written alone, and several are refused before anything is
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

namespace fs = std::filesystem;

// A TIFF of two pages of different sizes and types, an EXR of two named
// parts (which share one display window), and a file of one image.
void MakeInputs(const fs::path& folder) {
  // Run in this order, since each --siappend command reads files made by the lines above it: a.tif
  // and b.tif become images 0 and 1 of mp.tif, a.exr and b.exr those of mp.exr. The sizes, channel
  // counts and part names are repeated in the messages RefusedWithWhatTheFileHolds expects, so
  // change both together.
  const std::vector<std::vector<std::string>> make = {
      {"oiiotool", "--pattern", "checker", "64x48", "4", "-d", "uint16", "-o", "a.tif"},
      {"oiiotool", "--pattern", "fill:top=0.9,0.2,0.1:bottom=0.1,0.3,0.8", "32x24", "3", "-d",
       "uint8", "-o", "b.tif"},
      {"oiiotool", "a.tif", "b.tif", "--siappend", "-o", "mp.tif"},
      {"oiiotool", "--pattern", "checker", "64x48", "4", "--attrib", "oiio:subimagename", "left",
       "-o", "a.exr"},
      {"oiiotool", "--pattern", "fill:top=0.9,0.2,0.1:bottom=0.1,0.3,0.8", "64x48", "3", "--attrib",
       "oiio:subimagename", "right", "-o", "b.exr"},
      {"oiiotool", "a.exr", "b.exr", "--siappend", "-d", "half", "-o", "mp.exr"},
      {"oiiotool", "--pattern", "checker", "40x30", "4", "-d", "uint8", "-o", "one.png"},
  };
  // ASSERT_EQ returns from the function at the first command that fails, which is why this helper
  // has to return void.
  for (const auto& command : make) ASSERT_EQ(RunProgram(command, folder).exitCode, 0);
}

// Image `k` of `file`, taken out by oiiotool into a file of its own.
fs::path TakenOut(const fs::path& folder, const std::string& file, const std::string& k,
                  const std::string& as) {
  // A check that lets the function go on, as ASSERT_EQ cannot be used where a value is returned.
  // `k` goes to oiiotool as it is, so it may be an index such as "1" or a part's name such as
  // "right".
  EXPECT_EQ(RunProgram({"oiiotool", file, "--subimage", k, "-o", as}, folder).exitCode, 0)
      << file << " --subimage " << k;
  return folder / as;
}

// Shape and sample type are compared apart from the bytes, so a failure tells which of them
// differs. The bytes go through EXPECT_TRUE to have the two paths printed instead of both buffers.
void ExpectSameStored(const fs::path& a, const fs::path& b) {
  const StoredImage left = ReadStored(a);
  const StoredImage right = ReadStored(b);
  EXPECT_EQ(left.width, right.width);
  EXPECT_EQ(left.height, right.height);
  EXPECT_EQ(left.channels, right.channels);
  EXPECT_EQ(left.type, right.type);
  EXPECT_TRUE(left.bytes == right.bytes) << a << " and " << b << " differ";
}

TEST(Subimage, IntoAFormatOfSeveralEveryImageIsKept) {
  const struct {
    const char* label;
    std::string input;
    std::string choice;
    std::string output;
    // Indices of the images the choice selects. An index not listed here must come out as it was
    // stored: with choice "1" of mp.tif, image 0 is compared with the input's and image 1 with a
    // render.
    std::set<int> rendered;
    std::vector<std::string> names;  // each image's, where the file names them
  } rows[] = {
      {"a page by index, into a TIFF", "mp.tif", "1", "out.tif", {1}, {}},
      {"a part by name", "mp.exr", "right", "out.exr", {1}, {"left", "right"}},
      {"every part", "mp.exr", "all", "out.exr", {0, 1}, {"left", "right"}},
      {"every page", "mp.tif", "all", "out.tif", {0, 1}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    MakeInputs(folder.path());
    const ToolRun run =
        RunTool({"render", row.input, row.output, "--subimage", row.choice}, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string extension = fs::path(row.output).extension().string();
    // Both inputs hold two images, so the same two indices are looked at in the input and in the
    // output.
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE("image " + std::to_string(k));
      const std::string index = std::to_string(k);
      // The copy keeps the output's extension, so it is in the same format as the reference render
      // it may be compared with. For image 1 of out.tif the files are w1.tif, i1.tif from the
      // input and r1.tif for the reference.
      const fs::path written = TakenOut(folder.path(), row.output, index, "w" + index + extension);
      const fs::path given = TakenOut(folder.path(), row.input, index,
                                      "i" + index + fs::path(row.input).extension().string());
      // Asking for the part by name must give the same image as asking for it by index, which
      // checks the name and the order at once. The TIFF rows list no names and skip this.
      if (!row.names.empty()) {
        ExpectSameStored(TakenOut(folder.path(), row.output, row.names[k], "n" + extension),
                         written);
      }
      if (!row.rendered.contains(k)) {
        ExpectSameStored(given, written);
        continue;
      }
      // The reference is made from the image taken out of the input, a file of one image that
      // needs no --subimage. Rendering it into the output's format lets type and bytes be compared
      // exactly.
      const fs::path reference = folder / ("r" + index + extension);
      ASSERT_EQ(RunTool({"render", given.filename().string(), reference.filename().string()},
                        folder.path())
                    .exitCode,
                0);
      ExpectSameStored(reference, written);
    }
    // Indices count from 0, so asking for image 2 has to fail if the output holds the two images
    // and no more.
    EXPECT_NE(RunProgram({"oiiotool", row.output, "--subimage", "2", "-o", "x" + extension},
                         folder.path())
                  .exitCode,
              0)
        << "more than two images";
  }
}

TEST(Subimage, IntoAFormatOfOneImage) {
  const struct {
    const char* label;
    std::string input;
    // Passed on to --subimage. The part named "left" is image 0, as MakeInputs appends a.exr
    // first.
    std::string choice;
    // The image the output is the render of, taken out; empty: the whole input.
    std::string takeOut;
  } rows[] = {
      {"a page by index", "mp.tif", "1", "1"},
      {"a part by name", "mp.exr", "left", "0"},
      {"the one image of a file, by index", "one.png", "0", ""},
      {"the one image of a file, all", "one.png", "all", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    MakeInputs(folder.path());
    const ToolRun run =
        RunTool({"render", row.input, "out.png", "--subimage", row.choice}, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A file of one image serves as its own reference input. Otherwise the chosen image is taken
    // out as alone.tif or alone.exr, in the input's own format, and cut down to its file name
    // because the tool runs inside the folder.
    const std::string alone = row.takeOut.empty()
                                  ? row.input
                                  : TakenOut(folder.path(), row.input, row.takeOut,
                                             "alone" + fs::path(row.input).extension().string())
                                        .filename()
                                        .string();
    ASSERT_EQ(RunTool({"render", alone, "reference.png"}, folder.path()).exitCode, 0);
    const Channels written = ReadChannels(folder / "out.png");
    const Channels reference = ReadChannels(folder / "reference.png");
    // The channel count is checked apart from the values, so an alpha channel added or lost is
    // reported as such: page 1 of mp.tif has 3 channels, page 0 has 4.
    EXPECT_EQ(written.count, reference.count);
    EXPECT_TRUE(written.values == reference.values);
  }
}

// Refused in one line before anything is written; an earlier output stays.
TEST(Subimage, RefusedWithWhatTheFileHolds) {
  // Follows from MakeInputs: the index, the quoted name, the size and the channel count of each
  // part, in stored order.
  const char* const kHoldsExr =
      "it holds 2 images (0: \"left\" 64 x 48, 4 channels; 1: \"right\" 64 x 48, 3 channels)";
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    // The rows expect 3 where the choice is missing or names an image the input lacks, and 2 where
    // the output format cannot hold the images chosen.
    int exitCode;
    // The start of the message, right after "facetta: ". The strings in `named` may stand anywhere
    // in it.
    std::string lead;
    std::vector<std::string> named;
  } rows[] = {
      {"an index past the last",
       {"mp.tif", "out.tif", "--subimage", "2"},
       3,
       "mp.tif: has no image 2",
       {"it holds 2 images (0: 64 x 48, 4 channels; 1: 32 x 24, 3 channels)"}},
      {"a name the file does not hold",
       {"mp.exr", "out.exr", "--subimage", "middle"},
       3,
       "mp.exr: has no image named \"middle\"",
       {kHoldsExr}},
      {"no choice",
       {"mp.exr", "out.exr"},
       3,
       "mp.exr: holds 2 images (0: \"left\" 64 x 48, 4 channels; 1: \"right\" 64 x 48, 3 "
       "channels), ",
       {"--subimage N|NAME|all"}},
      {"every image into a format of one",
       {"mp.exr", "out.png", "--subimage", "all"},
       2,
       "out.png: a png file holds one image, not the 2 of mp.exr",
       {".tif or .exr", "--subimage N"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    MakeInputs(folder.path());
    // Each row has to give the input first and the output second, as the output's name is taken
    // from here.
    const std::string output = row.arguments[1];
    // Written before the folder is listed, so the listing includes it. The checks at the end then
    // show both that its bytes are unchanged and that no file was added or removed.
    WriteBytes(folder / output, "an earlier render");
    const std::vector<std::string> before = folder.Entries();
    std::vector<std::string> arguments = {"render"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const ToolRun run = RunTool(arguments, folder.path());
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_TRUE(run.err.starts_with("facetta: " + row.lead)) << run.err;
    for (const std::string& named : row.named) {
      EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    }
    // Counting newlines holds the refusal to a single line, which the searches above would not
    // notice.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(FileBytes(folder / output), "an earlier render");
    EXPECT_EQ(folder.Entries(), before);
  }
}

}  // namespace
}  // namespace facetta::test
