#include "bench/in_order_visits.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "refhost/world.h"

namespace facetta::bench {

namespace {

constexpr Pixel8 kZeroPixel{};
// The reference host's figures, so that only the order differs: passes below
// this many pixels run on the calling thread, and a chunk holds about
// kPixelsPerChunk pixels.
constexpr int64_t kParallelPixels = 16 * 1024;
constexpr int64_t kPixelsPerChunk = 8 * 1024;
constexpr int32_t kBadArgument = 1;

// The host's own bytes of the in record carry the pool, since the service
// slot is a plain function without a closure.
util::ThreadPool* PoolOf(const HostInRecord* in) {
  util::ThreadPool* pool = nullptr;
  std::memcpy(&pool, in->hostBytes0, sizeof pool);
  return pool;
}

struct InOrderPass {
  HostRect area;
  refhost::WorldPixels destination;
  HostRect destinationExtent;
  const WorldRecord* source;
  refhost::WorldPixels sourcePixels;
  void* context;
  PixelFunction function;
  std::atomic<int32_t> failure{0};

  // Two plain loops, with and without a source, so the loop does nothing per
  // pixel but the call and the pointer steps.
  int32_t RunRow(int32_t y) const {
    Pixel8* out = refhost::PixelAt(destination, destinationExtent, area.left, y);
    if (!source) {
      for (int32_t x = area.left; x < area.right; ++x, ++out) {
        if (const int32_t result = function(context, x, y, &kZeroPixel, out)) return result;
      }
      return 0;
    }
    const Pixel8* in = refhost::PixelAt(sourcePixels, source->extent, area.left, y);
    for (int32_t x = area.left; x < area.right; ++x, ++out, ++in) {
      if (const int32_t result = function(context, x, y, in, out)) return result;
    }
    return 0;
  }

  void RunRows(int64_t begin, int64_t end) {
    for (int64_t row = begin; row < end; ++row) {
      if (failure.load(std::memory_order_relaxed) != 0) return;
      if (const int32_t result = RunRow(static_cast<int32_t>(area.top + row))) {
        int32_t none = 0;
        failure.compare_exchange_strong(none, result, std::memory_order_relaxed);
      }
    }
  }
};

bool Holds(const HostRect& outer, const HostRect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

int32_t InOrderIteratePixels(HostInRecord* in, int32_t /*startCount*/, int32_t /*endCount*/,
                             WorldRecord* source, const HostRect* area, void* context,
                             PixelFunction function, WorldRecord* destination) {
  if (!destination || !function) return kBadArgument;
  const HostRect& to = destination->extent;
  const HostRect wanted = area ? *area : to;
  const HostRect clip{std::max(wanted.left, to.left), std::max(wanted.top, to.top),
                      std::min(wanted.right, to.right), std::min(wanted.bottom, to.bottom)};
  const int64_t width = int64_t{clip.right} - clip.left;
  const int64_t rows = int64_t{clip.bottom} - clip.top;
  if (width <= 0 || rows <= 0) return 0;
  if (source && !Holds(source->extent, clip)) return kBadArgument;

  InOrderPass pass{clip,
                   refhost::PixelsOf(*destination),
                   to,
                   source,
                   source ? refhost::PixelsOf(*source) : refhost::WorldPixels{},
                   context,
                   function};
  util::ThreadPool* pool = PoolOf(in);
  if (!pool || rows * width < kParallelPixels) {
    pass.RunRows(0, rows);
  } else {
    // One pointer, so the std::function holds the lambda without allocating.
    InOrderPass* shared = &pass;
    pool->ParallelFor(rows, std::max<int64_t>(1, kPixelsPerChunk / width),
                      [shared](int64_t begin, int64_t end) { shared->RunRows(begin, end); });
  }
  return pass.failure.load();
}

}  // namespace

void VisitInOrder(refhost::EffectHost& host, util::ThreadPool& pool) {
  util::ThreadPool* pointer = &pool;
  std::memcpy(host.in().hostBytes0, &pointer, sizeof pointer);
  host.utilities().iteratePixels = &InOrderIteratePixels;
}

}  // namespace facetta::bench
