// What every measurement starts from: the built plug-in and the floor's
// pixel-function module, loaded as a host loads them, and a host per pool.
#pragma once

#include <string>

#include "bench/bench_cases.h"
#include "host/host_interface.h"
#include "refhost/effect_host.h"
#include "refhost/image.h"
#include "refhost/plugin_library.h"
#include "render/bevel_shading.h"
#include "util/thread_pool.h"

namespace facetta::bench {

struct LibraryPaths {
  std::string plugin;
  std::string floorPixels;
};

// The plug-in from --plugin=PATH (taken out of argv), else from
// $FACETTA_PLUGIN, else the one this build made; the floor module is always
// this build's.
LibraryPaths ResolveLibraryPaths(int& argc, char** argv);

// The two trivial pixel functions of the callback floor, from their own
// module; throws refhost::HostError if it cannot be loaded.
class FloorPixels {
 public:
  explicit FloorPixels(const std::string& path);
  ~FloorPixels();
  FloorPixels(const FloorPixels&) = delete;
  FloorPixels& operator=(const FloorPixels&) = delete;

  PixelFunction compareAlpha = nullptr;
  PixelFunction copyPixel = nullptr;
  // The compare's context: a threshold no alpha exceeds.
  static constexpr int32_t kNoAlphaAbove = 255;

 private:
  void* handle_ = nullptr;
};

// A host running its pixel passes on a pool of `threads` in the order
// `visits`, initialised and with its parameters defined, as before a host's
// first render.
class BenchHost {
 public:
  BenchHost(const refhost::PluginLibrary& library, int threads, Visits visits);

  refhost::EffectHost& host() { return host_; }
  util::ThreadPool& pool() { return pool_; }
  int threads() const { return pool_.threads(); }
  Visits visits() const { return visits_; }

 private:
  util::ThreadPool pool_;
  refhost::EffectHost host_;
  Visits visits_;
};

// The effect's two pixel functions and their contexts as the host receives
// them during one render, so that each pass can be run alone: the scan's
// context as the scan starts (its boxes seeded), the shading's complete. The
// contexts are copied at this build's size, so the passes alone are measured
// only for a plug-in built from these sources; whole renders for any.
struct EffectPixels {
  PixelFunction scan = nullptr;
  facetta::BevelContext seededScan{};
  PixelFunction shade = nullptr;
  facetta::BevelContext shading{};
};

// Renders `input` once on the calling thread through a host whose
// iteratePixels notes what it is handed; throws refhost::HostError unless
// the render made exactly the two passes.
EffectPixels CaptureEffectPixels(const refhost::PluginLibrary& library, const refhost::Image& input,
                                 const refhost::ParamValues& values);

}  // namespace facetta::bench
