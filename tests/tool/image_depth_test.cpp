// Files keep their data type: pixels the effect left as they were keep the
// file's own value bit for bit, alpha everywhere, the bevel's pixels carry
// its 8-bit result; -d picks another type; thickness 0 copies exactly, HDR
// values included; channels beyond grey, RGB and alpha are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

// Runs the tool on small generated images and compares what it stored with what went in. For the
// depth test the expected picture is computed in the test process: EightBitsOf reduces the stored
// input to 8 bits, RenderedWithDefaults applies the effect, and SamePixel sorts pixels into
// untouched and shaded, each held to its own rule. The other tests check the chosen type and the
// refusals, by exit code, error line and the files left in the folder.
constexpr int kInputError = 3;
constexpr int kOutputError = 4;
constexpr int kUsageError = 2;

// What the effect is handed for an opaque stored image: its colour in 8 bits.
refhost::Image EightBitsOf(const StoredImage& stored) {
  Channels channels{stored.width, stored.height, 4, {}};
  for (int y = 0; y < stored.height; ++y) {
    for (int x = 0; x < stored.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        // Clamping first keeps the cast in range: 2.5 would scale to 638, too much for uint8_t,
        // and becomes 255 instead. 0.5 gives 127.5, rounded to 128. Alpha is 1 here, so associated
        // colour needs no division.
        const double value = std::clamp(stored.at(x, y, c), 0.0, 1.0);
        channels.values.push_back(static_cast<uint8_t>(std::lround(value * 255)));
      }
    }
  }
  return ImageOf(channels);
}

// Compares every byte of the pixel, so a change in a single channel is enough to count as touched.
bool SamePixel(const Pixel8& a, const Pixel8& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ImageDepth, UntouchedPixelsKeepTheirFullDepthValue) {
  // Opaque gradients whose values fall between 8-bit steps; the EXR's run to 2.5.
  const std::string gradient =
      "fill:topleft=0.1,0.2,0.3,1:topright=0.9,0.5,0.1,1:bottomleft=0.3,0.8,0.6,1:"
      "bottomright=0.7,0.1,0.9,1";
  const struct {
    const char* label;
    std::string file;
    std::string type;
    std::vector<std::string> extra;
  } rows[] = {
      {"16-bit PNG", "in.png", "uint16", {}},
      {"16-bit TIFF", "in.tif", "uint16", {}},
      {"float TIFF", "in.tif", "float", {}},
      {"half EXR above 1.0", "in.exr", "half", {"--mulc", "2.5,2.5,2.5,1"}},
      {"tiled float TIFF", "in.tif", "float", {"--tile", "16", "16"}},
  };
  // Side by side: each run of a program costs a third of a second of loading.
  std::vector<std::future<void>> running;
  for (const auto& row : rows) {
    running.push_back(std::async(std::launch::async, [&row, &gradient] {
      SCOPED_TRACE(row.label);
      ScratchFolder folder;
      std::vector<std::string> make{"oiiotool", "--pattern", gradient, "61x47", "4"};
      make.insert(make.end(), row.extra.begin(), row.extra.end());
      make.insert(make.end(), {"-d", row.type, "-o", row.file});
      ASSERT_EQ(RunProgram(make, folder.path()).exitCode, 0);
      const StoredImage input = ReadStored(folder / row.file);
      ASSERT_EQ(input.type, row.type);
      const std::string extension = std::filesystem::path(row.file).extension().string();

      ASSERT_EQ(
          RunTool({"render", row.file, "copy" + extension, "--edge-thickness", "0"}, folder.path())
              .exitCode,
          0);
      EXPECT_TRUE(ReadStored(folder / ("copy" + extension)).bytes == input.bytes);

      // The effect on the values as they stand, as the model renders them;
      // what it works on for linear float data has a test of its own.
      ASSERT_EQ(RunTool({"render", row.file, "out" + extension, "--working-space", "linear"},
                        folder.path())
                    .exitCode,
                0);
      const StoredImage output = ReadStored(folder / ("out" + extension));
      ASSERT_EQ(output.type, input.type);
      ASSERT_EQ(output.channels, 4);
      const refhost::Image before = EightBitsOf(input);
      const refhost::Image after = RenderedWithDefaults(before);
      const std::size_t valueBytes = input.bytes.size() / input.values.size();
      int kept = 0;
      int shaded = 0;
      for (int y = 0; y < input.height; ++y) {
        for (int x = 0; x < input.width; ++x) {
          const std::size_t at = (static_cast<std::size_t>(y) * input.width + x) * 4;
          if (SamePixel(before.at(x, y), after.at(x, y))) {
            ++kept;
            ASSERT_EQ(std::memcmp(&output.bytes[at * valueBytes], &input.bytes[at * valueBytes],
                                  4 * valueBytes),
                      0)
                << x << "," << y;
          } else {
            ++shaded;
            const Pixel8& p = after.at(x, y);
            const double want[] = {p.red / 255.0, p.green / 255.0, p.blue / 255.0};
            for (int c = 0; c < 3; ++c)
              ASSERT_NEAR(output.at(x, y, c), want[c], 1e-3) << x << "," << y;
            ASSERT_EQ(std::memcmp(&output.bytes[(at + 3) * valueBytes],
                                  &input.bytes[(at + 3) * valueBytes], valueBytes),
                      0);
          }
        }
      }
      EXPECT_GT(kept, 0);
      EXPECT_GT(shaded, 0);
    }));
  }
  for (auto& row : running) row.get();
}

TEST(ImageDepth, DataFormatChoosesTheStoredType) {
  // A known type the format cannot hold is an output error, while an unknown type name is a usage
  // error.
  const struct {
    const char* label;
    std::vector<std::string> options;
    std::string output;
    int exitCode;
    std::string type;  // stored, on success
  } rows[] = {
      {"default: the input's", {}, "out.png", 0, "uint8"},
      {"uint16 into PNG", {"-d", "uint16"}, "out.png", 0, "uint16"},
      {"float into TIFF", {"--data-format", "float"}, "out.tif", 0, "float"},
      {"8 bits into EXR: the nearest it holds", {}, "out.exr", 0, "half"},
      {"float into PNG", {"-d", "float"}, "out.png", kOutputError, ""},
      {"not a type", {"-d", "uint9"}, "out.png", kUsageError, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    const Channels input = PatternChannels(12, 9, 4);
    WriteChannels(folder / "in.png", input);
    std::vector<std::string> arguments{"render", "in.png", row.output, "--edge-thickness", "0"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const ToolRun run = RunTool(arguments, folder.path());
    ASSERT_EQ(run.exitCode, row.exitCode) << run.err;
    if (row.exitCode != 0) {
      EXPECT_EQ(run.errLines().size(), 1u) << run.err;
      // A refused run must leave neither an output nor a partial file behind.
      EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.png"});
      continue;
    }
    const StoredImage output = ReadStored(folder / row.output);
    EXPECT_EQ(output.type, row.type);
    if (output.format == "openexr") continue;  // associated: its values are other
    // The comparison is in 8 bits, so a value widened to uint16 or float must come back as the
    // same 8-bit value.
    EXPECT_EQ(ReadChannels(folder / row.output).values, input.values);
  }
}

TEST(ImageDepth, ChannelsBeyondRgbaAreRefused) {
  ScratchFolder folder;
  ASSERT_EQ(RunProgram({"oiiotool", "--pattern", "constant:color=0.5,0.4,0.3,1,0.25", "8x8", "5",
                        "--chnames", "R,G,B,A,Z", "-o", "depth.exr"},
                       folder.path())
                .exitCode,
            0);
  const ToolRun run = RunTool({"render", "depth.exr", "out.exr"}, folder.path());
  EXPECT_EQ(run.exitCode, kInputError);
  ASSERT_EQ(run.errLines().size(), 1u) << run.err;
  // The message has to open with the file, the channel count and the channel names, so the user
  // sees which one is too many.
  EXPECT_EQ(run.err.rfind("facetta: depth.exr: 5 channels (R, G, B, A, Z)", 0), 0u) << run.err;
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"depth.exr"});
}

}  // namespace
}  // namespace facetta::test
