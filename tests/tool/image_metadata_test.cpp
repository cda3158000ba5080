// What a file carries besides pixels reaches the output: the ICC profile
// (where the output's format holds one), the resolution and the description,
// from a file oiiotool wrote; where the pixels sit in the picture; the text
// ImageMagick writes after a PNG's pixels.
#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace facetta::test {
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

TEST(ImageMetadata, TextAfterAPngsPixelsArrives) {
  ScratchFolder folder;
  WriteChannels(folder / "base.png", PatternChannels(20, 16, 4));
  // ImageMagick puts its text chunks after the pixel data, a long one deflated.
  std::string label;
  for (int i = 0; i < 200; ++i) label += "take " + std::to_string(i) + "; ";
  ASSERT_EQ(RunProgram({"convert", "base.png", "-set", "comment", "graded by the test", "-set",
                        "label", label, "in.png"},
                       folder.path())
                .exitCode,
            0);
  std::string bytes = FileBytes(folder / "in.png");
  const std::size_t pixels = bytes.find("IDAT");
  const std::size_t packed = bytes.find("zTXtlabel");
  ASSERT_NE(pixels, std::string::npos);
  ASSERT_GT(bytes.find("tEXtcomment"), pixels);
  ASSERT_GT(packed, pixels);
  // A damaged text chunk is left out, as PNG readers do; the pixels are sound.
  bytes[packed + 12] = static_cast<char>(bytes[packed + 12] ^ 0x20);
  WriteBytes(folder / "damaged.png", bytes);

  const struct {
    std::string input;
    bool label;
  } rows[] = {{"in.png", true}, {"damaged.png", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    const ToolRun run = RunTool({"render", row.input, "out.png"}, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const StoredImage output = ReadStored(folder / "out.png");
    EXPECT_EQ(output.metadata.at("comment"), "\"graded by the test\"");
    EXPECT_EQ(output.metadata.count("label"), row.label ? 1u : 0u);
    if (row.label) {
      EXPECT_EQ(output.metadata.at("label"), "\"" + label + "\"");
    }
  }
}

TEST(ImageMetadata, TheDataWindowKeepsItsPlace) {
  ScratchFolder folder;
  // A part of a larger picture, as renders with a bounding box write it.
  for (const char* origin : {"+10+20", "-6-4"}) {
    SCOPED_TRACE(origin);
    ASSERT_EQ(RunProgram({"oiiotool", "--pattern", "fill:top=1,0.5,0.2,1:bottom=0.2,0.4,1,0.5",
                          "64x48", "4", "--origin", origin, "--fullsize", "200x100+0+0", "-d",
                          "half", "-o", "in.exr"},
                         folder.path())
                  .exitCode,
              0);
    const StoredImage input = ReadStored(folder / "in.exr");
    const std::array<int, 4> display = {0, 0, 200, 100};
    const std::array<int, 4> own = {input.origin[0], input.origin[1], 64, 48};
    const std::array<int, 4> atZero = {0, 0, 64, 48};
    // DPX and TIFF hold no origin left of or above the picture's.
    const bool positive = origin[0] == '+';
    const struct {
      std::string output;
      bool origin;  // whether the format keeps it; a PNG's pixels stand at 0, 0
      std::array<int, 4> display;
    } rows[] = {{"out.exr", true, display},
                {"out.dpx", positive, positive ? display : atZero},
                {"out.tif", positive, positive ? own : atZero},
                {"out.png", false, atZero}};
    for (const auto& row : rows) {
      SCOPED_TRACE(row.output);
      const ToolRun run =
          RunTool({"render", "in.exr", row.output, "--edge-thickness", "0"}, folder.path());
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const StoredImage output = ReadStored(folder / row.output);
      const std::array<int, 2> atOrigin{};
      EXPECT_EQ(output.origin, row.origin ? input.origin : atOrigin);
      EXPECT_EQ(output.display, row.display);
      if (row.output == "out.exr") {
        EXPECT_EQ(output.values, input.values);
      }
    }
  }
}

// What a PNG says of its colour (gamma, chromaticities, sRGB and its
// intent, an ICC profile) reaches a PNG output as PNG's readers read it,
// whichever reader the tool takes the file with. Files by ImageMagick and
// PIL; read back by PIL.
TEST(ImageMetadata, APngsColourTagsArrive) {
  ScratchFolder folder;
  const char* const kMake = R"(
import struct, sys
from PIL import Image, PngImagePlugin, ImageCms
image = Image.new('RGBA', (32, 24), (200, 100, 50, 255))
def chunks(name, *added):
    info = PngImagePlugin.PngInfo()
    for kind, data in added: info.add(kind, data)
    image.save(name, pnginfo=info)
chunks('gamma_wide.png', (b'gAMA', struct.pack('>I', 45000)),
       (b'cHRM', struct.pack('>8I', 31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000)))
chunks('srgb_intent.png', (b'sRGB', bytes([1])))
chunks('srgb_chromaticities.png', (b'sRGB', bytes([3])),
       (b'cHRM', struct.pack('>8I', 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)))
image.save('profile.png', icc_profile=ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes())
)";
  ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c", kMake}, folder.path()).exitCode, 0);
  ASSERT_EQ(RunProgram({"convert", "-size", "32x24", "gradient:red-blue", "-define",
                        "png:color-type=2", "magick.png"},
                       folder.path())
                .exitCode,
            0);
  const char* const kCompare = R"(
import sys
from PIL import Image
want, got = (Image.open(name).info for name in sys.argv[1:3])
keys = ('gamma', 'chromaticity', 'srgb', 'icc_profile')
print(' '.join(k for k in keys if want.get(k) != got.get(k)) or 'same',
      ' '.join(k for k in keys if k in want))
)";
  const struct {
    const char* input;
    const char* tags;  // what PIL finds in it
  } rows[] = {
      {"gamma_wide.png", "gamma chromaticity"},
      {"srgb_intent.png", "srgb"},
      {"srgb_chromaticities.png", "chromaticity srgb"},
      {"profile.png", "icc_profile"},
      {"magick.png", "gamma chromaticity"},
  };
  for (const auto& row : rows) {
    for (const char* thickness : {"0", "0.1"}) {
      SCOPED_TRACE(std::string(row.input) + ", thickness " + thickness);
      const ToolRun run =
          RunTool({"render", row.input, "out.png", "--edge-thickness", thickness}, folder.path());
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const ToolRun compared =
          RunProgram({"/usr/bin/python3", "-c", kCompare, row.input, "out.png"}, folder.path());
      EXPECT_EQ(compared.out, std::string("same ") + row.tags + "\n");
    }
  }
}

}  // namespace
}  // namespace facetta::test
