#include "tests/support/scrambled_iteration.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "refhost/world.h"

namespace facetta::test {

namespace {

constexpr Pixel8 kZeroPixel{};

// The host's own bytes of the in record carry the order, since the service
// slot is a plain function without a closure.
const VisitOrder* OrderOf(const HostInRecord* in) {
  const VisitOrder* order = nullptr;
  std::memcpy(&order, in->hostBytes0, sizeof order);
  return order;
}

// Clipped to the destination and with zero pixels outside the source, as the
// reference host does; only the order and the threads differ.
int32_t ScrambledIteratePixels(HostInRecord* in, int32_t /*startCount*/, int32_t /*endCount*/,
                               WorldRecord* source, const HostRect* area, void* context,
                               PixelFunction function, WorldRecord* destination) {
  const VisitOrder& order = *OrderOf(in);
  const HostRect& to = destination->extent;
  const HostRect wanted = area ? *area : to;
  const HostRect clip{std::max(wanted.left, to.left), std::max(wanted.top, to.top),
                      std::min(wanted.right, to.right), std::min(wanted.bottom, to.bottom)};
  const int64_t width = static_cast<int64_t>(clip.right) - clip.left;
  const int64_t height = static_cast<int64_t>(clip.bottom) - clip.top;
  if (width <= 0 || height <= 0) return 0;

  // The pixels as indexes into the clipped area, row by row, in the order
  // they are handed out, and how many a thread claims at once.
  std::vector<int64_t> visits(static_cast<std::size_t>(width * height));
  std::iota(visits.begin(), visits.end(), int64_t{0});
  std::size_t claim = 1;
  switch (order.visiting) {
    case Visiting::Shuffled:
      std::shuffle(visits.begin(), visits.end(), std::mt19937(order.seed));
      break;
    case Visiting::RowsInOrder:
      claim = static_cast<std::size_t>(width);
      break;
    case Visiting::ColumnsInOrder:
      for (std::size_t i = 0; i < visits.size(); ++i) {
        visits[i] = static_cast<int64_t>(i) % height * width + static_cast<int64_t>(i) / height;
      }
      claim = static_cast<std::size_t>(height);
      break;
    case Visiting::PixelTasks:
      break;
  }

  const refhost::WorldPixels toPixels = refhost::PixelsOf(*destination);
  const refhost::WorldPixels fromPixels =
      source ? refhost::PixelsOf(*source) : refhost::WorldPixels{};
  std::atomic<int32_t> failure{0};
  const auto visit = [&](std::size_t i) {
    const auto x = static_cast<int32_t>(clip.left + visits[i] % width);
    const auto y = static_cast<int32_t>(clip.top + visits[i] / width);
    const bool inSource = source && x >= source->extent.left && x < source->extent.right &&
                          y >= source->extent.top && y < source->extent.bottom;
    const Pixel8* from =
        inSource ? refhost::PixelAt(fromPixels, source->extent, x, y) : &kZeroPixel;
    if (const int32_t result =
            function(context, x, y, from, refhost::PixelAt(toPixels, to, x, y))) {
      int32_t none = 0;
      failure.compare_exchange_strong(none, result);
    }
  };
  std::atomic<std::size_t> nextClaim{0};
  const auto visitEvery = [&](std::size_t first, std::size_t step) {
    if (order.visiting == Visiting::Shuffled) {
      for (std::size_t i = first; i < visits.size(); i += step) visit(i);
      return;
    }
    for (std::size_t begin; (begin = nextClaim.fetch_add(claim)) < visits.size();) {
      for (std::size_t i = begin; i < std::min(begin + claim, visits.size()); ++i) visit(i);
    }
  };
  const auto threads = static_cast<std::size_t>(std::max(order.threads, 1));
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(visitEvery, t, threads);
  visitEvery(0, threads);
  for (std::thread& helper : helpers) helper.join();
  return failure.load();
}

}  // namespace

void ScrambleVisits(refhost::EffectHost& host, const VisitOrder* order) {
  std::memcpy(host.in().hostBytes0, &order, sizeof order);
  host.utilities().iteratePixels = &ScrambledIteratePixels;
}

}  // namespace facetta::test
