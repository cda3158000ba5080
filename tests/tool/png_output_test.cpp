// PNG files from the tool's own encoder read by readers no one here wrote,
// each asked for the file's own layout: OpenImageIO, ImageMagick and
// ffmpeg's own decoder, on every layout and kind of compression, and
// ImageMagick taking a colour profile out whole; and --compression as the
// tool takes it.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/png_frames.h"
#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

// The samples another program decoded, most significant byte first, with
// nothing converted: each reader is asked for the file's own layout.
std::vector<uint8_t> RawFrom(const std::vector<std::string>& command, const std::string& raw,
                             const ScratchFolder& folder) {
  const ToolRun run = RunProgram(command, folder.path());
  EXPECT_EQ(run.exitCode, 0) << command.front() << ": " << run.err;
  const std::string bytes = FileBytes(folder / raw);
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> ReadWithImageMagick(const std::string& png, const Frame& frame,
                                         const ScratchFolder& folder) {
  static const char* const kFormats[] = {"gray", "graya", "rgb", "rgba"};
  return RawFrom({"convert", png, "-endian", "MSB", "-depth", std::to_string(frame.bits),
                  std::string(kFormats[frame.channels - 1]) + ":magick.raw"},
                 "magick.raw", folder);
}

std::vector<uint8_t> ReadWithFfmpeg(const std::string& png, const Frame& frame,
                                    const ScratchFolder& folder) {
  static const char* const kFormats8[] = {"gray", "ya8", "rgb24", "rgba"};
  static const char* const kFormats16[] = {"gray16be", "ya16be", "rgb48be", "rgba64be"};
  const char* format = (frame.bits == 8 ? kFormats8 : kFormats16)[frame.channels - 1];
  return RawFrom({"ffmpeg", "-v", "error", "-y", "-i", png, "-f", "rawvideo", "-pix_fmt", format,
                  "ffmpeg.raw"},
                 "ffmpeg.raw", folder);
}

std::vector<uint8_t> ReadWithOpenImageIO(const std::string& png, const Frame& frame) {
  // Straight alpha, as stored: without the hint colour comes back multiplied.
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto input = OIIO::ImageInput::open(png, &config);
  if (!input) {
    ADD_FAILURE() << OIIO::geterror();
    return {};
  }
  const OIIO::ImageSpec& spec = input->spec();
  EXPECT_EQ(spec.nchannels, frame.channels);
  const OIIO::TypeDesc type = frame.bits == 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
  std::vector<uint8_t> native(frame.samples.size());
  EXPECT_TRUE(input->read_image(0, 0, 0, frame.channels, type, native.data())) << input->geterror();
  Frame read = frame;
  read.samples = native;
  return read.FileOrder();
}

TEST(PngOutput, EveryLayoutAndLevelReadsTheSameInOtherReaders) {
  for (const FrameCase& c : FrameCases()) {
    SCOPED_TRACE(c.label);
    ScratchFolder folder;
    const Frame frame = MakeFrame(c.width, c.height, c.channels, c.bits);
    const std::string png = folder / "out.png";
    PutFile(png, EncodedPng(frame, {}, c.compression, nullptr));
    const std::vector<uint8_t> expected = frame.FileOrder();
    EXPECT_TRUE(ReadWithOpenImageIO(png, frame) == expected);
    if (c.otherPrograms) {
      EXPECT_TRUE(ReadWithImageMagick(png, frame, folder) == expected);
      EXPECT_TRUE(ReadWithFfmpeg(png, frame, folder) == expected);
    }
  }
}

TEST(PngOutput, ImageMagickTakesTheProfileOutWhole) {
  const Frame frame = MakeFrame(16, 8, 3, 8);
  for (const MetadataCase& c : MetadataCases()) {
    const std::vector<uint8_t>& profile = c.metadata.iccProfile;
    if (profile.empty()) continue;
    SCOPED_TRACE(c.label);
    ScratchFolder folder;
    const std::string png = folder / "tagged.png";
    PutFile(png, EncodedPng(frame, c.metadata, 6, nullptr));
    ASSERT_EQ(RunProgram({"convert", png, "profile.icc"}, folder.path()).exitCode, 0);
    EXPECT_EQ(FileBytes(folder / "profile.icc"), std::string(profile.begin(), profile.end()));
  }
}

TEST(PngOutput, CompressionTradesTimeForSizeAndKeepsThePixels) {
  ScratchFolder folder;
  const Channels input = PatternChannels(200, 120, 4);
  WriteChannels(folder / "in.png", input);
  ASSERT_EQ(RunTool({"render", "in.png", "default.png"}, folder.path()).exitCode, 0);
  // Taken from a rendered file and not from `input`, as the effect changes the pixels; the levels
  // are compared with each other.
  const Channels expected = ReadChannels(folder / "default.png");
  const struct {
    const char* level;
    const char* output;
  } levels[] = {
      {"0", "stored.png"}, {"1", "fastest.png"}, {"zip:6", "zip6.png"}, {"9", "smallest.png"}};
  for (const auto& level : levels) {
    SCOPED_TRACE(level.level);
    const ToolRun run =
        RunTool({"render", "in.png", level.output, "--compression", level.level}, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadChannels(folder / level.output).values, expected.values);
  }
  // Equal bytes show two things: 6 is the level used without the option, and "zip:6" takes that
  // same path.
  EXPECT_EQ(FileBytes(folder / "zip6.png"), FileBytes(folder / "default.png"));
  // Stored holds every byte of the rows and a filter byte a row.
  EXPECT_GT(FileBytes(folder / "stored.png").size(), 200u * 120u * 4u + 120u);
  EXPECT_LT(FileBytes(folder / "default.png").size(), FileBytes(folder / "stored.png").size());
}

}  // namespace
}  // namespace facetta::test
