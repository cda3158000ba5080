// The units of work the benchmark times: a render through the host, and the
// floors that bound it from below, each over the same layer and output.
#pragma once

#include <cstdint>

#include "bench/bench_session.h"
#include "refhost/image.h"

namespace facetta::bench {

// One CmdRenderFrame with the parameter defaults, as a host sends it.
int32_t RenderFrame(BenchHost& host, const refhost::Image& input, refhost::Image& output);

// The render's three host calls with the floor's pixel functions in place of
// the effect's: a compare pass over the input, the output clear, a copy pass.
int32_t CallbackFloor(BenchHost& host, const FloorPixels& floor, const refhost::Image& input,
                      refhost::Image& output);

// The render's traffic without any call per pixel: a read pass over the
// input and a copy pass into the output (of the input's extent), in chunks
// of rows on the host's pool.
void MemoryFloor(util::ThreadPool& pool, const refhost::Image& input, refhost::Image& output);

// One iteratePixels pass as the render makes it: the scan's over the input
// alone, the shading's from the input into the output.
int32_t ScanPass(BenchHost& host, PixelFunction function, void* context,
                 const refhost::Image& input);
int32_t ShadePass(BenchHost& host, PixelFunction function, void* context,
                  const refhost::Image& input, refhost::Image& output);

}  // namespace facetta::bench
