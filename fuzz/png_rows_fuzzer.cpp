// libFuzzer target: any bytes as a PNG file through the tool's own row
// decoder, in strips of a few rows, as a frame is read. The decoder must
// refuse what is damaged and never read or write outside its buffers; the
// address sanitizer says when it does.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/png/png_chunks.h"
#include "imageio/png/png_row_decoder.h"

namespace {

// Frames up to this size: larger ones only cost the fuzzer time.
constexpr uint32_t kLargestSide = 2048;

const std::string& InputPath() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/facetta-png-rows-fuzz-" +
           std::to_string(getpid()) + ".png";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The header's size and layout, as the image library would report them.
  if (size < 33) return 0;
  const uint32_t width = facetta::png::ReadBigEndian32(data + 16);
  const uint32_t height = facetta::png::ReadBigEndian32(data + 20);
  const int depth = data[24];
  const int channels = facetta::png::PngChannelsOfColourType(data[25]);
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide || channels == 0)
    return 0;

  std::FILE* file = std::fopen(InputPath().c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  const facetta::png::PngLayout layout{static_cast<int>(width), static_cast<int>(height), channels,
                                       depth};
  const auto decoder = facetta::png::PngRowDecoder::Open(InputPath(), layout);
  if (!decoder) return 0;
  // Strips of a size the file's last byte picks (in a whole file, the end
  // chunk's CRC, which nothing reads), so that every split is tried, read
  // whole or in two stages, a strip inflated before the one ahead of it is
  // unfiltered, as a pool of several threads reads them.
  const int stripRows = 1 + data[size - 1] % 16;
  const bool staged = (data[size - 1] & 0x80) != 0;
  std::vector<std::byte> strip(static_cast<std::size_t>(layout.width) * channels * (depth / 8) *
                               static_cast<std::size_t>(stripRows));
  const auto rowsOf = [&](int first) { return std::min(stripRows, layout.height - first); };
  if (!staged) {
    for (int y = 0; y < layout.height; y += stripRows) {
      if (!decoder->ReadRows(rowsOf(y), strip.data())) break;
    }
    return 0;
  }
  std::vector<uint8_t> filtered[2];
  if (!decoder->InflateRows(rowsOf(0), filtered[0])) return 0;
  for (int y = 0, k = 0; y < layout.height; y += stripRows, ++k) {
    const int next = y + stripRows;
    const bool inflated = next < layout.height
                              ? decoder->InflateRows(rowsOf(next), filtered[(k + 1) % 2])
                              : decoder->FinishStream();
    if (!decoder->UnfilterRows(rowsOf(y), filtered[k % 2], strip.data()) || !inflated) break;
  }
  return 0;
}
