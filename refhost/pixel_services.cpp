// iteratePixels, fillWorld and copyWorld: every pixel the effect touches goes
// through here. Areas are clipped to the destination world, so no service ever
// reaches a pixel outside a world's extent, and large passes run their rows in
// parallel on the host's pool. Nothing here allocates per call.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>

#include "refhost/host_services.h"
#include "refhost/world.h"
#include "util/thread_pool.h"

namespace facetta::refhost {

namespace {

// The source pixel handed to a pixel function where there is no source pixel.
constexpr Pixel8 kZeroPixel{};

// Passes smaller than this run on the calling thread: handing out the rows
// would cost more than it saves.
constexpr int64_t kParallelIteratePixels = 16 * 1024;
constexpr int64_t kParallelFillPixels = 256 * 1024;
// About how many pixels each chunk of rows handed to a thread holds.
constexpr int64_t kPixelsPerChunk = 8 * 1024;

HostRect Intersect(const HostRect& a, const HostRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

int64_t Width(const HostRect& r) { return static_cast<int64_t>(r.right) - r.left; }
int64_t Height(const HostRect& r) { return static_cast<int64_t>(r.bottom) - r.top; }
bool IsEmpty(const HostRect& r) { return Width(r) <= 0 || Height(r) <= 0; }

// The order in which a parallel pass visits its chunks of rows, every chunk
// once: from the middle chunk on by a step close to the golden section of the
// count (and coprime with it), so that the first visits lie all over the area.
// The middle chunk is visited alone, the rest by the pool's threads together.
//
// Both are for pixel functions that grow a shared bounding box. With the
// threads marching down the area side by side, the box would find a new
// extreme on every row; with all of them starting at once, they would extend
// the same bound pixel by pixel across their first rows. Each extension takes
// the box's cache line from every other core. Spread out and after one chunk
// alone, the box moves a few times per pass and is otherwise only read.
class ChunkOrder {
 public:
  explicit ChunkOrder(int64_t chunks)
      : chunks_(static_cast<uint64_t>(chunks)), first_(chunks_ / 2), step_(SpreadingStep(chunks)) {}

  // Exact in 64 bits: every factor lies below 2^32.
  int64_t Chunk(int64_t visit) const {
    return static_cast<int64_t>((first_ + static_cast<uint64_t>(visit) * step_) % chunks_);
  }

 private:
  static uint64_t SpreadingStep(int64_t chunks) {
    int64_t step = std::max<int64_t>(1, std::llround(static_cast<double>(chunks) * 0.6180339887));
    while (std::gcd(step, chunks) != 1) ++step;
    return static_cast<uint64_t>(step);
  }

  uint64_t chunks_;
  uint64_t first_;
  uint64_t step_;
};

// Calls rowBody(y) for the rows top..bottom-1 until it returns false: in
// order on the calling thread for small passes, else in chunks of rows in the
// order above, where a false ends only its own chunk.
template <class RowBody>
void ForEachRow(util::ThreadPool* pool, int32_t top, int32_t bottom, int64_t width,
                int64_t parallelPixels, const RowBody& rowBody) {
  const int64_t rows = static_cast<int64_t>(bottom) - top;
  if (rows <= 0 || width <= 0) return;
  if (!pool || pool->threads() <= 1 || rows < 2 || rows * width < parallelPixels) {
    for (int32_t y = top; y < bottom; ++y) {
      if (!rowBody(y)) return;
    }
    return;
  }
  struct Job {
    const RowBody* rowBody;
    int32_t top;
    int64_t rows;
    int64_t grain;
    ChunkOrder order;

    void Visit(int64_t visit) const {
      const int64_t chunk = order.Chunk(visit);
      const int64_t last = std::min(rows, (chunk + 1) * grain);
      for (int64_t row = chunk * grain; row < last; ++row) {
        if (!(*rowBody)(static_cast<int32_t>(top + row))) return;
      }
    }
  };
  const int64_t grain = std::max<int64_t>(1, kPixelsPerChunk / width);
  const int64_t chunks = (rows + grain - 1) / grain;
  const Job job{&rowBody, top, rows, grain, ChunkOrder(chunks)};
  job.Visit(0);
  // One pointer, so the std::function holds the lambda without allocating.
  pool->ParallelFor(chunks - 1, 1, [&job](int64_t begin, int64_t end) {
    for (int64_t visit = begin + 1; visit <= end; ++visit) job.Visit(visit);
  });
}

// One iteratePixels pass over an area already clipped to the destination.
struct PixelPass {
  HostRect area;
  WorldPixels destination;
  HostRect destinationExtent;
  bool hasSource;
  WorldPixels sourcePixels;
  HostRect sourceExtent;
  void* context;
  PixelFunction function;

  // The first non-zero result of the row, or 0. The row falls into the part
  // left of the source, the part inside it and the part right of it, so the
  // loops do nothing per pixel but the call and the pointer steps.
  int32_t RunRow(int32_t y) const {
    Pixel8* out = PixelAt(destination, destinationExtent, area.left, y);
    int32_t insideBegin = area.right;
    int32_t insideEnd = area.right;
    const Pixel8* in = &kZeroPixel;
    if (hasSource && y >= sourceExtent.top && y < sourceExtent.bottom) {
      insideBegin = std::clamp(sourceExtent.left, area.left, area.right);
      insideEnd = std::clamp(sourceExtent.right, insideBegin, area.right);
      if (insideBegin < insideEnd) in = PixelAt(sourcePixels, sourceExtent, insideBegin, y);
    }
    int32_t x = area.left;
    for (; x < insideBegin; ++x, ++out) {
      if (const int32_t result = function(context, x, y, &kZeroPixel, out)) return result;
    }
    for (; x < insideEnd; ++x, ++out, ++in) {
      if (const int32_t result = function(context, x, y, in, out)) return result;
    }
    for (; x < area.right; ++x, ++out) {
      if (const int32_t result = function(context, x, y, &kZeroPixel, out)) return result;
    }
    return 0;
  }
};

// The first failure of a pass: the row (counted from the area's top) in the
// high word, its code in the low word, so the smallest value is the failure of
// the first row that failed, however the rows were scheduled.
constexpr uint64_t kNoFailure = ~uint64_t{0};

uint64_t PackFailure(int64_t row, int32_t code) {
  return static_cast<uint64_t>(row) << 32 | static_cast<uint32_t>(code);
}

void RecordFailure(std::atomic<uint64_t>& first, uint64_t failure) {
  uint64_t seen = first.load(std::memory_order_relaxed);
  while (failure < seen && !first.compare_exchange_weak(seen, failure, std::memory_order_relaxed)) {
  }
}

}  // namespace

int32_t HostServices::IteratePixels(HostInRecord* in, int32_t /*startCount*/, int32_t /*endCount*/,
                                    WorldRecord* source, const HostRect* area, void* context,
                                    PixelFunction function, WorldRecord* destination) {
  if (!destination || !function) return HostErrBadArgument;
  const HostRect clipped = Intersect(area ? *area : destination->extent, destination->extent);
  if (IsEmpty(clipped)) return 0;
  const PixelPass pass{clipped,
                       PixelsOf(*destination),
                       destination->extent,
                       source != nullptr,
                       source ? PixelsOf(*source) : WorldPixels{},
                       source ? source->extent : HostRect{},
                       context,
                       function};

  std::atomic<uint64_t> firstFailure{kNoFailure};
  const int32_t top = clipped.top;
  ForEachRow(
      in ? PoolOf(in->effectToken) : nullptr, clipped.top, clipped.bottom, Width(clipped),
      kParallelIteratePixels, [&pass, &firstFailure, top](int32_t y) {
        const int64_t row = static_cast<int64_t>(y) - top;
        // Rows after a known failure no longer matter; rows before it
        // still run, as one of them may fail too and then comes first.
        if ((firstFailure.load(std::memory_order_relaxed) >> 32) < static_cast<uint64_t>(row)) {
          return false;
        }
        if (const int32_t result = pass.RunRow(y)) {
          RecordFailure(firstFailure, PackFailure(row, result));
          return false;
        }
        return true;
      });
  const uint64_t failure = firstFailure.load();
  return failure == kNoFailure ? 0 : static_cast<int32_t>(static_cast<uint32_t>(failure));
}

int32_t HostServices::FillWorld(EffectToken token, const Pixel8* color, const HostRect* area,
                                WorldRecord* world) {
  if (!world) return HostErrBadArgument;
  const HostRect clipped = Intersect(area ? *area : world->extent, world->extent);
  if (IsEmpty(clipped)) return 0;
  const WorldPixels pixels = PixelsOf(*world);
  const HostRect extent = world->extent;
  const int64_t width = Width(clipped);
  ForEachRow(PoolOf(token), clipped.top, clipped.bottom, width, kParallelFillPixels,
             [&](int32_t y) {
               Pixel8* row = PixelAt(pixels, extent, clipped.left, y);
               if (color) {
                 std::fill_n(row, width, *color);
               } else {
                 std::memset(row, 0, static_cast<std::size_t>(width) * sizeof(Pixel8));
               }
               return true;
             });
  return 0;
}

namespace {

// Without areas: the destination shows the source through its own extent, at
// the same absolute coordinates; what the source does not cover becomes zero.
void CopyWhole(util::ThreadPool* pool, const WorldRecord& source, const WorldRecord& destination) {
  const HostRect to = destination.extent;
  if (IsEmpty(to)) return;
  const HostRect from = source.extent;
  const WorldPixels fromPixels = PixelsOf(source);
  const WorldPixels toPixels = PixelsOf(destination);
  // The columns the source covers, within the destination's.
  const int32_t coveredBegin = std::clamp(from.left, to.left, to.right);
  const int32_t coveredEnd = std::clamp(from.right, coveredBegin, to.right);
  const std::size_t before = static_cast<std::size_t>(coveredBegin - int64_t{to.left});
  const std::size_t covered = static_cast<std::size_t>(coveredEnd - int64_t{coveredBegin});
  const std::size_t after = static_cast<std::size_t>(to.right - int64_t{coveredEnd});
  ForEachRow(pool, to.top, to.bottom, Width(to), kParallelFillPixels, [&](int32_t y) {
    Pixel8* row = PixelAt(toPixels, to, to.left, y);
    if (covered == 0 || y < from.top || y >= from.bottom) {
      std::memset(row, 0, (before + covered + after) * sizeof(Pixel8));
      return true;
    }
    std::memset(row, 0, before * sizeof(Pixel8));
    // memmove: a world copied onto itself overlaps exactly.
    std::memmove(row + before, PixelAt(fromPixels, from, coveredBegin, y),
                 covered * sizeof(Pixel8));
    std::memset(row + before + covered, 0, after * sizeof(Pixel8));
    return true;
  });
}

// With areas: the source area, clipped to the source, lands with its corner
// at the destination area's corner, clipped to the destination area and
// world. Pixels around it are left as they are.
void CopyArea(util::ThreadPool* pool, const WorldRecord& source, const WorldRecord& destination,
              const HostRect* sourceArea, const HostRect* destinationArea) {
  const HostRect wanted = sourceArea ? *sourceArea : source.extent;
  const int64_t dx = (destinationArea ? destinationArea->left : wanted.left) - int64_t{wanted.left};
  const int64_t dy = (destinationArea ? destinationArea->top : wanted.top) - int64_t{wanted.top};
  const HostRect from = Intersect(wanted, source.extent);
  if (IsEmpty(from)) return;
  // Where `from` lands, kept inside the int32 plane, then clipped.
  const auto shift = [](int32_t v, int64_t by) {
    return static_cast<int32_t>(std::clamp<int64_t>(v + by, INT32_MIN, INT32_MAX));
  };
  HostRect to = {shift(from.left, dx), shift(from.top, dy), shift(from.right, dx),
                 shift(from.bottom, dy)};
  to = Intersect(to, destination.extent);
  if (destinationArea) to = Intersect(to, *destinationArea);
  if (IsEmpty(to)) return;

  const WorldPixels fromPixels = PixelsOf(source);
  const WorldPixels toPixels = PixelsOf(destination);
  const std::size_t bytes = static_cast<std::size_t>(Width(to)) * sizeof(Pixel8);
  const auto fromRow = [&](int32_t y) {
    return PixelAt(fromPixels, source.extent, static_cast<int32_t>(to.left - dx),
                   static_cast<int32_t>(y - dy));
  };
  const auto toRow = [&](int32_t y) { return PixelAt(toPixels, destination.extent, to.left, y); };

  // Overlapping storage (a world copied within itself) is copied row by row
  // in the order that reads every row before it is overwritten.
  const auto* fromFirst = reinterpret_cast<const unsigned char*>(fromRow(to.top));
  const auto* fromLast = reinterpret_cast<const unsigned char*>(fromRow(to.bottom - 1)) + bytes;
  const auto* toFirst = reinterpret_cast<const unsigned char*>(toRow(to.top));
  const auto* toLast = reinterpret_cast<const unsigned char*>(toRow(to.bottom - 1)) + bytes;
  const std::less<const unsigned char*> before;
  if (before(fromFirst, toLast) && before(toFirst, fromLast)) {
    if (before(fromFirst, toFirst)) {
      for (int32_t y = to.bottom; y-- > to.top;) std::memmove(toRow(y), fromRow(y), bytes);
    } else {
      for (int32_t y = to.top; y < to.bottom; ++y) std::memmove(toRow(y), fromRow(y), bytes);
    }
    return;
  }
  ForEachRow(pool, to.top, to.bottom, Width(to), kParallelFillPixels, [&](int32_t y) {
    std::memcpy(toRow(y), fromRow(y), bytes);
    return true;
  });
}

}  // namespace

int32_t HostServices::CopyWorld(EffectToken token, WorldRecord* source, WorldRecord* destination,
                                const HostRect* sourceArea, const HostRect* destinationArea) {
  if (!source || !destination) return HostErrBadArgument;
  if (!sourceArea && !destinationArea) {
    CopyWhole(PoolOf(token), *source, *destination);
  } else {
    CopyArea(PoolOf(token), *source, *destination, sourceArea, destinationArea);
  }
  return 0;
}

}  // namespace facetta::refhost
