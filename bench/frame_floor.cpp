// The floor of one 8-bit PNG frame, each step on one thread with nothing
// else done: its pixel rows decoded (inflated and unfiltered, as the tool's
// decoder does), the effect rendered by a host in memory, and the result
// deflated at the default level, as the tool's encoder does, to nowhere.
// Prints the medians of five runs, in seconds: decode, effect, encode and
// their sum. A sequence's CPU time a frame against the sum is how far the
// tool is from the work a frame cannot do without.
//
//   facetta_frame_floor FILE.png [--plugin=PATH]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "bench/bench_session.h"
#include "bench/run_times.h"
#include "imageio/png/png_chunks.h"
#include "imageio/png/png_encoder.h"
#include "imageio/png/png_info.h"
#include "imageio/png/png_row_decoder.h"
#include "refhost/rgba_conversion.h"

int main(int argc, char** argv) {
  using namespace facetta;
  const bench::LibraryPaths paths = bench::ResolveLibraryPaths(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: facetta_frame_floor FILE.png [--plugin=PATH]\n");
    return 2;
  }
  const std::optional<png::PngInfo> info = png::ReadPngInfo(argv[1]);
  if (!info || info->bitDepth != 8) {
    std::fprintf(stderr, "%s: not an 8-bit PNG the decoder reads\n", argv[1]);
    return 1;
  }
  const png::PngLayout layout = png::LayoutOf(*info);
  if (layout.channels != 3 && layout.channels != 4) {
    std::fprintf(stderr, "%s: the floor takes RGB and RGBA frames\n", argv[1]);
    return 1;
  }
  const refhost::ChannelLayout channels =
      layout.channels == 4 ? refhost::kRgba8
                           : refhost::ChannelLayout{3, 0, 1, 2, refhost::kNoAlpha};
  const std::size_t rowBytes = static_cast<std::size_t>(layout.width) * layout.channels;
  std::vector<double> decode, effect, encode;
  try {
    refhost::PluginLibrary plugin(paths.plugin);
    bench::BenchHost host(plugin, 1, bench::Visits::Spread);
    const refhost::ParamValues values = host.host().DefaultValues();
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (int run = 0; run < 5; ++run) {
      std::vector<uint8_t> bytes(rowBytes * static_cast<std::size_t>(layout.height));
      bool decoded = false;
      decode.push_back(bench::SecondsOf([&] {
        const auto decoder = png::PngRowDecoder::Open(argv[1], layout);
        decoded =
            decoder && decoder->ReadRows(layout.height, reinterpret_cast<std::byte*>(bytes.data()));
      }));
      if (!decoded) return 1;

      refhost::Image input(
          {0, 0, static_cast<int16_t>(layout.width), static_cast<int16_t>(layout.height)});
      refhost::ImageRowsFromBytes(bytes.data(), static_cast<std::ptrdiff_t>(rowBytes), channels,
                                  input, 0, layout.height);
      refhost::Image output(input.extent());
      int status = 0;
      effect.push_back(
          bench::SecondsOf([&] { status = host.host().Render(input, output, values); }));
      if (status != 0) return 1;

      std::vector<uint8_t> rendered(static_cast<std::size_t>(layout.width) * 4 *
                                    static_cast<std::size_t>(layout.height));
      const std::size_t renderedRowBytes = static_cast<std::size_t>(layout.width) * 4;
      for (int y = 0; y < layout.height; ++y) {
        refhost::BytesFromPixels(output.row(y), layout.width,
                                 rendered.data() + static_cast<std::size_t>(y) * renderedRowBytes,
                                 refhost::kRgba8);
      }
      const png::PngPixels pixels{
          layout.width, layout.height, 4, 8, [&](int firstRow, int endRow, std::byte* rows) {
            std::memcpy(rows,
                        rendered.data() + static_cast<std::size_t>(firstRow) * renderedRowBytes,
                        static_cast<std::size_t>(endRow - firstRow) * renderedRowBytes);
          }};
      encode.push_back(bench::SecondsOf(
          [&] { png::WritePng(devNull, pixels, {}, png::kDefaultPngCompression, nullptr); }));
    }
    close(devNull);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "facetta_frame_floor: %s\n", error.what());
    return 1;
  }
  const double sum = bench::Median(decode) + bench::Median(effect) + bench::Median(encode);
  std::printf("%.4f %.4f %.4f %.4f\n", bench::Median(decode), bench::Median(effect),
              bench::Median(encode), sum);
  return 0;
}
