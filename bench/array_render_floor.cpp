// The floor of the Python module's Effect.render on an 8-bit RGBA array: the
// same render of the same frame through refhost in C++, by the tool's effect
// session on a pool of one thread per core, every buffer allocated once,
// before the runs. Whole: from RGBA bytes in memory into the effect's frame,
// rendered, and back into RGBA bytes, each conversion split over the pool
// as the module's is; alone: the render of a frame already in the
// effect's layout. Prints the medians of the runs, in seconds, whole then
// alone, for bench/python_render_bench.py, which measures the module
// against them.
//
//   facetta_array_render_floor FILE.png RUNS
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "bench/run_times.h"
#include "imageio/image_file.h"
#include "imageio/image_strips.h"
#include "refhost/rgba_conversion.h"
#include "tool/run/effect_session.h"
#include "util/thread_pool.h"

int main(int argc, char** argv) {
  using namespace facetta;
  if (argc != 3) {
    std::fprintf(stderr, "usage: facetta_array_render_floor FILE.png RUNS\n");
    return 2;
  }
  try {
    util::ThreadPool pool;
    run::EffectSession session(FACETTA_BENCH_PLUGIN, &pool);
    const refhost::Image file = imageio::ReadImageFile(argv[1]);
    const int width = file.width();
    const int height = file.height();
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{width} * 4;
    std::vector<uint8_t> rgba(static_cast<std::size_t>(rowBytes) * height);
    std::vector<uint8_t> rgbaOut(rgba.size());
    refhost::BytesFromImageRows(file, 0, height, rgba.data(), rowBytes, refhost::kRgba8);
    const refhost::ParamValues values = session.host().DefaultValues();
    refhost::Image frame = file;
    refhost::Image rendered = session.Render(frame, values, argv[1]);
    std::vector<double> whole;
    std::vector<double> alone;
    for (int run = 0; run < std::atoi(argv[2]); ++run) {
      whole.push_back(bench::SecondsOf([&] {
        imageio::ConvertRows(&pool, 0, height, width, [&](int begin, int end) {
          refhost::ImageRowsFromBytes(rgba.data(), rowBytes, refhost::kRgba8, frame, begin, end);
        });
        session.RenderInto(frame, values, argv[1], rendered);
        imageio::ConvertRows(&pool, 0, height, width, [&](int begin, int end) {
          refhost::BytesFromImageRows(rendered, begin, end, rgbaOut.data(), rowBytes,
                                      refhost::kRgba8);
        });
      }));
      alone.push_back(
          bench::SecondsOf([&] { session.RenderInto(frame, values, argv[1], rendered); }));
    }
    std::printf("%.6f %.6f\n", bench::Median(whole), bench::Median(alone));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "facetta_array_render_floor: %s\n", error.what());
    return 1;
  }
  return 0;
}
