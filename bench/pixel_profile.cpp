// One small frame on the calling thread, for counting instructions per pixel
// under callgrind: instruction counts stay put on a busy machine where times
// do not. Prints how many pixels each pixel function was called for.
//
//   facetta_pixel_profile render|interior|band|floors [width height] [--plugin=PATH]
//
// render: the realistic layer with the defaults; interior: an opaque layer
// with the thinnest band, so the shading nearly only copies; band: an opaque
// layer with the widest band, so it lights every pixel; floors: the callback
// floor's two passes over the realistic layer.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "bench/bench_layer.h"
#include "bench/bench_session.h"
#include "bench/frame_work.h"

int main(int argc, char** argv) {
  using namespace facetta::bench;
  const LibraryPaths paths = ResolveLibraryPaths(argc, argv);
  const std::string_view mode = argc > 1 ? argv[1] : "render";
  const int32_t width = argc > 3 ? std::atoi(argv[2]) : 640;
  const int32_t height = argc > 3 ? std::atoi(argv[3]) : 360;
  const long long pixels = static_cast<long long>(width) * height;
  try {
    facetta::refhost::PluginLibrary plugin(paths.plugin);
    BenchHost host(plugin, 1, Visits::Spread);
    facetta::refhost::ParamValues values = host.host().DefaultValues();
    int32_t result = 0;
    if (mode == "render") {
      const facetta::refhost::Image input = RealisticLayer(width, height);
      facetta::refhost::Image output(input.extent());
      result = host.host().Render(input, output, values);
    } else if (mode == "interior" || mode == "band") {
      values.edgeThickness = mode == "band" ? 0x8000 : 1;
      const facetta::refhost::Image input = OpaqueLayer(width, height);
      facetta::refhost::Image output(input.extent());
      result = host.host().Render(input, output, values);
    } else if (mode == "floors") {
      const FloorPixels floor(paths.floorPixels);
      const facetta::refhost::Image input = RealisticLayer(width, height);
      facetta::refhost::Image output(input.extent());
      result = CallbackFloor(host, floor, input, output);
    } else {
      std::fprintf(stderr, "usage: %s render|interior|band|floors [width height]\n", argv[0]);
      return 2;
    }
    if (result != 0) {
      std::fprintf(stderr, "facetta_pixel_profile: host call failed with code %d\n", result);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "facetta_pixel_profile: %s\n", e.what());
    return 1;
  }
  // Both passes of a render, and both of the floor, visit every pixel once.
  std::printf("pixels per pass %lld, passes 2\n", pixels);
  return 0;
}
