// What a file carries besides pixels reaches the output: the ICC profile
// (where the output's format holds one), the resolution and the description,
// from a file oiiotool wrote.
#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace facetta_test {
namespace {

// A display profile with its header alone, which PNG's library checks as
// far as it goes: a size that matches, the signature, the D50 illuminant.
std::string MinimalIccProfile() {
  std::string profile(132, '\0');
  const auto put = [&](std::size_t at, const std::string& bytes) {
    profile.replace(at, bytes.size(), bytes);
  };
  put(0, std::string("\0\0\0\x84", 4));  // size 132
  put(8, std::string("\x02\x10\0\0", 4));
  put(12, "mntr");
  put(16, "RGB ");
  put(20, "XYZ ");
  put(36, "acsp");
  put(68, std::string("\0\0\xF6\xD6\0\x01\0\0\0\0\xD3\x2D", 12));
  return profile;
}

TEST(ImageMetadata, ProfileResolutionAndDescriptionArrive) {
  ScratchFolder folder;
  WriteChannels(folder / "base.png", PatternChannels(20, 16, 4));
  WriteBytes(folder / "display.icc", MinimalIccProfile());
  ASSERT_EQ(RunProgram({"oiiotool", "base.png", "--iccread", "display.icc", "--attrib",
                        "ImageDescription", "made by the test", "--attrib:type=float",
                        "XResolution", "300", "--attrib:type=float", "YResolution", "300",
                        "--attrib", "ResolutionUnit", "inch", "-o", "in.tif"},
                       folder.path())
                .exitCode,
            0);
  const StoredImage input = ReadStored(folder / "in.tif");
  ASSERT_EQ(input.metadata.count("ICCProfile"), 1u);
  const struct {
    std::string output;
    // Whether the format's writer stores this one: EXR holds no profile, and
    // PNG's library leaves out a profile without tags.
    bool profile;
  } rows[] = {{"out.tif", true}, {"out.jpg", true}, {"out.png", false}, {"out.exr", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.output);
    ASSERT_EQ(RunTool({"render", "in.tif", row.output}, folder.path()).exitCode, 0);
    const StoredImage output = ReadStored(folder / row.output);
    if (row.profile) {
      EXPECT_EQ(output.metadata.at("ICCProfile"), input.metadata.at("ICCProfile"));
    }
    EXPECT_EQ(output.metadata.at("ImageDescription"), "\"made by the test\"");
    // PNG keeps pixels per metre, which 300 per inch is not exactly.
    EXPECT_NEAR(std::stod(output.metadata.at("XResolution")), 300.0, 0.01);
    EXPECT_NEAR(std::stod(output.metadata.at("YResolution")), 300.0, 0.01);
  }
}

}  // namespace
}  // namespace facetta_test
