// PNG inputs from ImageMagick and ffmpeg in every layout they write, every
// row filter among them, with the pixel data split into chunks anywhere:
// the tool reads each pixel as the image library reads it.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "tests/support/png_bytes.h"
#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

// Smooth colour with noise in it under an alpha ramp, so that the writers'
// adaptive filtering picks every filter somewhere.
void MakeBase(const ScratchFolder& folder) {
  ASSERT_EQ(RunProgram({"convert", "-seed", "7", "-size", "61x47", "plasma:fractal", "(", "-size",
                        "61x47", "gradient:", ")", "-alpha", "off", "-compose", "CopyOpacity",
                        "-composite", "base.png"},
                       folder.path())
                .exitCode,
            0);
}

// `output` may name the layout: PNG32:in.png.
std::vector<std::string> ImageMagick(std::vector<std::string> options,
                                     const std::string& output = "in.png") {
  options.insert(options.begin(), {"convert", "base.png"});
  options.push_back(output);
  return options;
}

std::vector<std::string> Ffmpeg(const std::string& pixelFormat) {
  return {"ffmpeg", "-v",       "error",     "-i",    "base.png", "-frames:v",
          "1",      "-pix_fmt", pixelFormat, "-pred", "mixed",    "in.png"};
}

// `chunks` with `chunk` in front of their first IDAT.
std::string WithChunkBeforePixels(std::vector<PngChunk> chunks, const PngChunk& chunk) {
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type == "IDAT") {
      chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(i), chunk);
      break;
    }
  }
  return PngOf(chunks);
}

// The pixel data of `png` in chunks of `size` bytes, an empty one first.
std::function<std::string(const std::string&)> InChunksOf(std::size_t size) {
  return [size](const std::string& png) {
    const std::vector<PngChunk> chunks = PngChunksOf(png);
    return WithChunkBeforePixels(WithIdatStream(chunks, IdatStream(chunks), size), {"IDAT", ""});
  };
}

// A chunk that says how to read the samples, put in front of the pixels.
std::function<std::string(const std::string&)> With(const PngChunk& chunk) {
  return [chunk](const std::string& png) { return WithChunkBeforePixels(PngChunksOf(png), chunk); };
}

// A transparent colour for an RGB file: its first pixel's, which every
// filter stores as it is.
std::string WithTransparentColour(const std::string& png) {
  const std::vector<PngChunk> chunks = PngChunksOf(png);
  const std::size_t stride = 1 + 3 * 61;
  const std::string rows = Inflated(IdatStream(chunks), stride * 47);
  std::string colour;
  for (int c = 0; c < 3; ++c) colour += std::string{'\0', rows[1 + c]};
  return WithChunkBeforePixels(chunks, {"tRNS", colour});
}

// The value the tool's output holds for channel `c` of the input: grey
// stands for red, green and blue.
double InputValue(const StoredImage& input, int x, int y, int c, bool outputHasAlpha) {
  if (input.channels > 2) return input.at(x, y, c);
  const bool alpha = outputHasAlpha && c == 3;
  return input.at(x, y, alpha ? 1 : 0);
}

TEST(PngInput, EveryLayoutReadsAsTheImageLibraryReadsIt) {
  const struct {
    const char* label;
    std::vector<std::string> make;
    std::function<std::string(const std::string&)> rewrite;
  } rows[] = {
      {"RGBA by ImageMagick", ImageMagick({}, "PNG32:in.png"), {}},
      {"16-bit RGBA by ImageMagick", ImageMagick({}, "PNG64:in.png"), {}},
      {"RGB by ImageMagick", ImageMagick({"-alpha", "off"}, "PNG24:in.png"), {}},
      {"16-bit RGB by ImageMagick", ImageMagick({"-alpha", "off"}, "PNG48:in.png"), {}},
      {"grey by ImageMagick",
       ImageMagick(
           {"-colorspace", "Gray", "-alpha", "off", "-define", "png:color-type=0", "-depth", "8"}),
       {}},
      {"16-bit grey and alpha by ImageMagick",
       ImageMagick({"-colorspace", "Gray", "-define", "png:color-type=4", "-depth", "16"}),
       {}},
      {"RGBA by ffmpeg", Ffmpeg("rgba"), {}},
      {"RGB by ffmpeg", Ffmpeg("rgb24"), {}},
      {"16-bit RGB by ffmpeg", Ffmpeg("rgb48be"), {}},
      {"16-bit RGBA by ffmpeg", Ffmpeg("rgba64be"), {}},
      {"grey by ffmpeg", Ffmpeg("gray"), {}},
      {"16-bit grey by ffmpeg", Ffmpeg("gray16be"), {}},
      {"grey and alpha by ffmpeg", Ffmpeg("ya8"), {}},
      {"16-bit grey and alpha by ffmpeg", Ffmpeg("ya16be"), {}},
      {"pixel data in one-byte chunks", Ffmpeg("rgba"), InChunksOf(1)},
      {"pixel data in chunks of 7 bytes", Ffmpeg("rgba64be"), InChunksOf(7)},
      {"pixel data in one chunk", ImageMagick({}, "PNG32:in.png"), InChunksOf(1 << 20)},
      // Layouts the image library expands or unpacks.
      {"interlaced", ImageMagick({"-interlace", "PNG"}, "PNG32:in.png"), {}},
      {"palette", ImageMagick({"-alpha", "off", "-colors", "40"}, "PNG8:in.png"), {}},
      {"one bit a pixel",
       ImageMagick({"-alpha", "off", "-monochrome", "-define", "png:bit-depth=1"}),
       {}},
      {"RGB with a transparent colour", Ffmpeg("rgb24"), WithTransparentColour},
      // Chunks that say how to read the samples, which readers only report.
      {"significant bits 5, 6, 5", Ffmpeg("rgb24"), With({"sBIT", "\x05\x06\x05"})},
      {"16-bit with 12 significant bits", Ffmpeg("rgba64be"), With({"sBIT", "\x0c\x0c\x0c\x0c"})},
      {"gamma 1.0", Ffmpeg("rgba"), With({"gAMA", std::string("\x00\x01\x86\xa0", 4)})},
  };
  // Side by side: each run of a program costs a third of a second of loading.
  std::vector<std::future<void>> running;
  for (const auto& row : rows) {
    running.push_back(std::async(std::launch::async, [&row] {
      SCOPED_TRACE(row.label);
      ScratchFolder folder;
      MakeBase(folder);
      ASSERT_EQ(RunProgram(row.make, folder.path()).exitCode, 0);
      if (row.rewrite) WriteBytes(folder / "in.png", row.rewrite(FileBytes(folder / "in.png")));
      const ToolRun run =
          RunTool({"render", "in.png", "copy.tif", "--edge-thickness", "0"}, folder.path());
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const StoredImage input = ReadStored(folder / "in.png");
      const StoredImage copy = ReadStored(folder / "copy.tif");
      ASSERT_EQ(copy.type, input.type);
      ASSERT_EQ(copy.channels, input.channels % 2 == 0 ? 4 : 3);
      ASSERT_EQ(copy.width, input.width);
      ASSERT_EQ(copy.height, input.height);
      for (int y = 0; y < input.height; ++y) {
        for (int x = 0; x < input.width; ++x) {
          for (int c = 0; c < copy.channels; ++c) {
            ASSERT_EQ(copy.at(x, y, c), InputValue(input, x, y, c, copy.channels == 4))
                << x << "," << y << " channel " << c;
          }
        }
      }
    }));
  }
  for (auto& row : running) row.get();
}

}  // namespace
}  // namespace facetta::test
