/*
 * Loads the modules to be measured and sets up the hosts that run them. A library that cannot be
 * loaded or a host that does not start is reported as refhost::HostError from the constructor, so
 * an object that exists is ready for use. To learn which pixel functions the effect passes to its
 * host, one render runs with a spy in the host's service table. The spy and the capturing function
 * share a file-wide pointer, which is set only around that render.
 */
#include "bench/bench_session.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "bench/in_order_visits.h"
#include "refhost/plugin_search.h"

namespace facetta::bench {

// Later sources overwrite earlier ones: the build's path, then the environment, then the option,
// whose last occurrence wins. Other arguments move down over the removed ones, so `tool --plugin=p
// a.png` leaves argc at 2 with a.png in argv[1], and callers must read positional arguments only
// afterwards.
LibraryPaths ResolveLibraryPaths(int& argc, char** argv) {
  LibraryPaths paths{FACETTA_BENCH_PLUGIN, FACETTA_BENCH_FLOOR_PIXELS};
  if (const auto named = refhost::PluginNamedByEnvironment()) paths.plugin = *named;
  constexpr std::string_view kFlag = "--plugin=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(kFlag)) {
      paths.plugin = argument.substr(kFlag.size());
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  // Keeps argv null-terminated at its new length, as code that walks it to the null expects.
  argv[argc] = nullptr;
  return paths;
}

FloorPixels::FloorPixels(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw refhost::HostError(path + ": " + dlerror());
  compareAlpha = reinterpret_cast<PixelFunction>(dlsym(handle_, "FacettaFloorCompareAlpha"));
  copyPixel = reinterpret_cast<PixelFunction>(dlsym(handle_, "FacettaFloorCopyPixel"));
  if (!compareAlpha || !copyPixel) {
    // The destructor does not run when a constructor throws, so the handle has to be released
    // here.
    dlclose(handle_);
    throw refhost::HostError(path + ": the floor's pixel functions are missing");
  }
}

FloorPixels::~FloorPixels() { dlclose(handle_); }

namespace {

refhost::HostOptions OnPool(util::ThreadPool& pool) {
  refhost::HostOptions options;
  options.pool = &pool;
  return options;
}

}  // namespace

// The host is given a pointer to pool_, so pool_ must stay declared before host_: it is then built
// first and destroyed last.
BenchHost::BenchHost(const refhost::PluginLibrary& library, int threads, Visits visits)
    : pool_(threads), host_(library, OnPool(pool_)), visits_(visits) {
  if (const std::string failure = host_.Start(); !failure.empty()) {
    throw refhost::HostError(library.path() + ": " + failure);
  }
  if (visits == Visits::InOrder) VisitInOrder(host_, pool_);
}

namespace {

// The passes of the render being captured. A pixel function has no closure,
// so neither has the spy: captures run one at a time.
struct Capture {
  IteratePixelsFunction forward = nullptr;
  int passes = 0;
  EffectPixels pixels;
};
Capture* capturing = nullptr;

int32_t NotingIteratePixels(HostInRecord* in, int32_t startCount, int32_t endCount,
                            WorldRecord* source, const HostRect* area, void* context,
                            PixelFunction function, WorldRecord* destination) {
  // Passes are told apart by order alone: the first is taken as the scan, the second as the
  // shading. Further ones are only counted, which lets the caller reject the render.
  Capture& capture = *capturing;
  if (capture.passes == 0) {
    capture.pixels.scan = function;
    // The copy has to be taken before the call is forwarded, because the scan changes its context
    // as it runs. Copied later, the boxes would hold the scan's result instead of their seeds.
    std::memcpy(&capture.pixels.seededScan, context, sizeof(facetta::BevelContext));
  } else if (capture.passes == 1) {
    capture.pixels.shade = function;
    std::memcpy(&capture.pixels.shading, context, sizeof(facetta::BevelContext));
  }
  ++capture.passes;
  return capture.forward(in, startCount, endCount, source, area, context, function, destination);
}

}  // namespace

EffectPixels CaptureEffectPixels(const refhost::PluginLibrary& library, const refhost::Image& input,
                                 const refhost::ParamValues& values) {
  // This host gets no pool, so the spy can update its plain counter and fields without locking.
  refhost::EffectHost host(library);
  if (const std::string failure = host.Start(); !failure.empty()) {
    throw refhost::HostError(library.path() + ": " + failure);
  }
  Capture capture;
  capture.forward = host.utilities().iteratePixels;
  host.utilities().iteratePixels = NotingIteratePixels;
  capturing = &capture;
  refhost::Image output(input.extent());
  const int32_t result = host.Render(input, output, values);
  capturing = nullptr;
  // The spy dereferences `capturing`, so the host must not keep it once that pointer is cleared.
  host.utilities().iteratePixels = capture.forward;
  if (result != 0 || capture.passes != 2) {
    throw refhost::HostError(library.path() +
                             ": the render did not make a scan and a shading pass");
  }
  return capture.pixels;
}

}  // namespace facetta::bench
