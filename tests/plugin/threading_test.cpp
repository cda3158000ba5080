// The same frame on one thread and on many: the host's pool runs both pixel
// passes in parallel, and renders may overlap.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/frame.h"
#include "tests/support/session.h"
#include "util/thread_pool.h"

namespace facetta::test {
namespace {

// outputExtent is separate from the input's, so that a case can render an output larger than its
// source.
struct ThreadedCase {
  const char* label;
  refhost::Image input;
  HostRect outputExtent;
  refhost::ParamValues values;
};

// Frames large enough that the host splits both passes over its threads.
std::vector<ThreadedCase> Cases() {
  // 400 by 300 pixels.
  const HostRect extent{-150, -100, 250, 200};
  std::vector<ThreadedCase> cases;
  cases.push_back({"dense noise, defaults", Noise(extent, 1, 2, 3), extent, kDefaultValues});
  cases.push_back({"sparse noise, widest band, coloured light",
                   Noise(extent, 2, 5000),
                   {-160, -110, 260, 210},
                   {0x8000, 0x258000, {255, 200, 100, 50}, 0x10000}});  // 37.5 deg
  // The box comes from four pixels in rows and columns far apart, which
  // different threads scan.
  refhost::Image corners(extent, 7);
  // Each pixel alone sets one edge of the box: left -150, right 249, top -100, bottom 199. If what
  // one thread found were lost when the threads' results are joined, the box would shrink and the
  // shading would differ. The alphas 255, 1, 128 and 9 differ as well.
  corners.at(-150, 50) = {255, 1, 2, 3};
  corners.at(249, 60) = {1, 4, 5, 6};
  corners.at(0, -100) = {128, 7, 8, 9};
  corners.at(10, 199) = {9, 10, 11, 12};
  cases.push_back({"four opaque pixels",
                   std::move(corners),
                   extent,
                   {0x1234, -0x4D28000, {0, 90, 180, 255}, 0x7777}});  // -1234.5 deg
  return cases;
}

refhost::Image Rendered(refhost::EffectHost& host, const ThreadedCase& c) {
  // Both renders under comparison start from the same 9s, so a pixel that only one of them writes
  // shows as a difference.
  refhost::Image output = Filled(c.outputExtent, {9, 9, 9, 9});
  EXPECT_EQ(host.Render(c.input, output, c.values), 0);
  return output;
}

TEST(Threading, OneThreadAndManyGiveTheSameBytes) {
  refhost::EffectHost single(Plugin());
  StartSession(single);
  // Declared before the host that holds a pointer to it, so it is destroyed after that host.
  util::ThreadPool pool(8);
  refhost::HostOptions options;
  options.pool = &pool;
  refhost::EffectHost many(Plugin(), options);
  StartSession(many);

  for (const ThreadedCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    const refhost::Image expected = Rendered(single, c);
    // Repeated because the threads may share out the work differently each time.
    for (int repeat = 0; repeat < 3; ++repeat) {
      EXPECT_TRUE(Rendered(many, c).SamePixels(expected)) << "render " << repeat;
    }
  }
}

TEST(Threading, RendersAtTheSameTimeShareNothing) {
  const std::vector<ThreadedCase> cases = Cases();
  refhost::EffectHost single(Plugin());
  StartSession(single);
  std::vector<refhost::Image> expected;
  // The references are rendered one at a time, before any overlap.
  for (const ThreadedCase& c : cases) expected.push_back(Rendered(single, c));

  util::ThreadPool pool(8);
  refhost::HostOptions options;
  options.pool = &pool;
  refhost::EffectHost host(Plugin(), options);
  StartSession(host);
  // Twice the number of cases, so each of the three is rendered by two threads at once, next to
  // the other two.
  constexpr int kThreads = 6;
  // Sized before the threads start. Each thread writes only its own element, so no lock is needed
  // and nothing is reallocated under a running render.
  std::vector<refhost::Image> outputs(kThreads);
  std::vector<int32_t> results(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      const ThreadedCase& c = cases[t % cases.size()];
      outputs[t] = Filled(c.outputExtent, {9, 9, 9, 9});
      // All six renders go through one host and its one pool. The code is stored and checked after
      // the join.
      results[t] = host.Render(c.input, outputs[t], c.values);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(cases[t % cases.size()].label);
    EXPECT_EQ(results[t], 0);
    EXPECT_TRUE(outputs[t].SamePixels(expected[t % cases.size()]));
  }
}

}  // namespace
}  // namespace facetta::test
