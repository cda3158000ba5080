// A lossless input stays lossless: a lossless WebP, RGB or with alpha, comes
// out of a render at thickness 0 with every sample as it went in, and as
// lossless WebP; a lossy one stays lossy; --quality sets a lossy output's.
// Files by ImageMagick and ffmpeg, read back by PIL.
#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

// "VP8L" for lossless WebP, "VP8 " for lossy, after a RIFF header and any
// extended header's chunks.
std::string WebpKind(const std::string& bytes) {
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string kind = bytes.substr(at, 4);
    if (kind == "VP8L" || kind == "VP8 ") return kind;
    const auto size = static_cast<std::size_t>(static_cast<uint8_t>(bytes[at + 4]) |
                                               static_cast<uint8_t>(bytes[at + 5]) << 8 |
                                               static_cast<uint8_t>(bytes[at + 6]) << 16);
    at += 8 + size + (size & 1);
  }
  return "none";
}

TEST(Lossless, AWebpsSamplesComeBackAsTheyWent) {
  ScratchFolder folder;
  const std::vector<std::vector<std::string>> makers = {
      {"convert", "-size", "40x30", "gradient:red-blue", "-define", "webp:lossless=true",
       "rgb.webp"},
      {"convert", "-size", "40x30", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx",
       "i/w", "+channel", "-define", "webp:lossless=true", "rgba.webp"},
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=40x30", "-frames:v", "1", "-c:v",
       "libwebp", "-lossless", "1", "-y", "ffmpeg.webp"},
      {"convert", "-size", "40x30", "gradient:red-blue", "-quality", "60", "lossy.webp"},
  };
  for (const auto& maker : makers) ASSERT_EQ(RunProgram(maker, folder.path()).exitCode, 0);
  const char* const kSame = R"(
import sys
from PIL import Image
a, b = (Image.open(name).convert('RGBA') for name in sys.argv[1:3])
print('same' if list(a.getdata()) == list(b.getdata()) else 'different')
)";
  const struct {
    const char* input;
    const char* kind;  // the output's
    bool exact;
  } rows[] = {
      {"rgb.webp", "VP8L", true},
      {"rgba.webp", "VP8L", true},
      {"ffmpeg.webp", "VP8L", true},
      {"lossy.webp", "VP8 ", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    ASSERT_EQ(WebpKind(FileBytes(folder / row.input)), row.exact ? "VP8L" : "VP8 ");
    const ToolRun run =
        RunTool({"render", row.input, "out.webp", "--edge-thickness", "0"}, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(WebpKind(FileBytes(folder / "out.webp")), row.kind);
    if (row.exact) {
      EXPECT_EQ(
          RunProgram({"/usr/bin/python3", "-c", kSame, row.input, "out.webp"}, folder.path()).out,
          "same\n");
    }
  }
}

TEST(Lossless, QualitySetsALossyOutputs) {
  ScratchFolder folder;
  ASSERT_EQ(RunProgram({"convert", "-size", "96x64", "plasma:fractal", "-seed", "3", "in.png"},
                       folder.path())
                .exitCode,
            0);
  std::size_t sizes[2] = {};
  const char* const qualities[] = {"40", "95"};
  for (int i = 0; i < 2; ++i) {
    const ToolRun run =
        RunTool({"render", "in.png", "out.jpg", "--quality", qualities[i]}, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    sizes[i] = FileBytes(folder / "out.jpg").size();
  }
  EXPECT_LT(sizes[0], sizes[1]);
  for (const char* bad : {"0", "101", "high", "5x"}) {
    SCOPED_TRACE(bad);
    const ToolRun run = RunTool({"render", "in.png", "bad.jpg", "--quality", bad}, folder.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(std::string("--quality ") + bad), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace facetta::test
