/*
 * Runs the work that the benchmark times, all of it over the same input and output images. The
 * render and the callback floor go through the host's own service table, so they follow whichever
 * visit order the host was set up with. The memory floor bypasses the host and uses the pool
 * directly, with no pixel function involved. Functions that return a code pass on the host's,
 * where 0 means success.
 */
#include "bench/frame_work.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace facetta::bench {

namespace {

// The same share of a frame per chunk as the host's pixel passes hand out.
constexpr int64_t kPixelsPerChunk = 8 * 1024;

// A width of 1920 gives 4 rows a chunk and 3840 gives 2. Widths above 8192 still get one row, and
// the inner max avoids dividing by zero on an empty image.
int64_t RowsPerChunk(const refhost::Image& image) {
  return std::max<int64_t>(1, kPixelsPerChunk / std::max(image.width(), 1));
}

// Keeps the read pass from being optimised away.
std::atomic<uint64_t> readSink{0};

}  // namespace

int32_t RenderFrame(BenchHost& host, const refhost::Image& input, refhost::Image& output) {
  return host.host().Render(input, output, host.host().DefaultValues());
}

int32_t CallbackFloor(BenchHost& host, const FloorPixels& floor, const refhost::Image& input,
                      refhost::Image& output) {
  // No 8-bit alpha exceeds 255, so the compare never writes here and the pool's threads can share
  // this one local.
  int32_t threshold = FloorPixels::kNoAlphaAbove;
  if (int32_t err = ScanPass(host, floor.compareAlpha, &threshold, input)) return err;
  HostInRecord& in = host.host().in();
  if (int32_t err =
          in.utilities->fillWorld(in.effectToken, nullptr, &output.extent(), &output.world())) {
    return err;
  }
  return ShadePass(host, floor.copyPixel, nullptr, input, output);
}

// Rows are addressed by the input's coordinates in both images, which is why the output must have
// the same extent.
void MemoryFloor(util::ThreadPool& pool, const refhost::Image& input, refhost::Image& output) {
  // One pointer, so the pool's std::function holds the lambdas without allocating.
  struct Frame {
    const refhost::Image* input;
    refhost::Image* output;
    int32_t top;
    std::size_t rowBytes;
  } frame{&input, &output, input.extent().top,
          static_cast<std::size_t>(input.width()) * sizeof(Pixel8)};
  pool.ParallelFor(input.height(), RowsPerChunk(input), [&frame](int64_t begin, int64_t end) {
    uint64_t seen = 0;
    for (int64_t row = begin; row < end; ++row) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(
          frame.input->row(static_cast<int32_t>(frame.top + row)));
      for (std::size_t at = 0; at + 8 <= frame.rowBytes; at += 8) {
        uint64_t word;
        // memcpy reads the word without assuming that the row is aligned to 8 bytes.
        std::memcpy(&word, bytes + at, 8);
        seen |= word;
      }
    }
    // One atomic update per chunk keeps the shared sink out of the inner loop. Relaxed order is
    // enough, since nothing is synchronised through its value.
    readSink.fetch_or(seen, std::memory_order_relaxed);
  });
  pool.ParallelFor(input.height(), RowsPerChunk(input), [&frame](int64_t begin, int64_t end) {
    for (int64_t row = begin; row < end; ++row) {
      const auto y = static_cast<int32_t>(frame.top + row);
      std::memcpy(frame.output->row(y), frame.input->row(y), frame.rowBytes);
    }
  });
}

int32_t ScanPass(BenchHost& host, PixelFunction function, void* context,
                 const refhost::Image& input) {
  HostInRecord& in = host.host().in();
  // The record only names the pixels; the scan writes none of them.
  WorldRecord world = input.world();
  // The input is passed as the destination and there is no source, so a scan function must read
  // its pixel through the destination argument, as the floor's compare does.
  return in.utilities->iteratePixels(&in, 0, 0, nullptr, &world.extent, context, function, &world);
}

int32_t ShadePass(BenchHost& host, PixelFunction function, void* context,
                  const refhost::Image& input, refhost::Image& output) {
  HostInRecord& in = host.host().in();
  WorldRecord source = input.world();
  WorldRecord& destination = output.world();
  // The area is the output's extent, and under in-order visits the input must cover it or the pass
  // returns an error before any pixel is visited.
  return in.utilities->iteratePixels(&in, 0, output.height(), &source, &destination.extent, context,
                                     function, &destination);
}

}  // namespace facetta::bench
