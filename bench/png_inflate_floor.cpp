// The serial floor of reading one PNG frame: its single zlib stream
// inflated on one thread, as the tool's decoder inflates it, with nothing
// else done. Prints the median of five runs in seconds.
//
//   facetta_png_inflate_floor FILE.png
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "imageio/png/png_chunks.h"
#include "imageio/png/png_info.h"
#include "imageio/png/png_row_decoder.h"

int main(int argc, char** argv) {
  using namespace facetta::png;
  if (argc != 2) {
    std::fprintf(stderr, "usage: facetta_png_inflate_floor FILE.png\n");
    return 2;
  }
  const std::optional<PngInfo> info = ReadPngInfo(argv[1]);
  if (!info) {
    std::fprintf(stderr, "%s: not a PNG the decoder reads\n", argv[1]);
    return 1;
  }
  const PngLayout layout = LayoutOf(*info);
  std::vector<double> seconds;
  for (int run = 0; run < 5; ++run) {
    const auto decoder = PngRowDecoder::Open(argv[1], layout);
    if (!decoder) {
      std::fprintf(stderr, "%s: not a layout the decoder reads\n", argv[1]);
      return 1;
    }
    std::vector<uint8_t> filtered;
    const auto begin = std::chrono::steady_clock::now();
    // Strips of 64 rows, as a pool inflates them ahead of their unfiltering.
    for (int y = 0; y < layout.height; y += 64) {
      if (!decoder->InflateRows(std::min(64, layout.height - y), filtered)) return 1;
    }
    if (!decoder->FinishStream()) return 1;
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%.4f\n", seconds[seconds.size() / 2]);
  return 0;
}
