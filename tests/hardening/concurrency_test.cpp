// One loaded plug-in under many threads: renders of different frames and
// values at the same time, through one host and through several, and hosts
// that visit the pixels of a pass in any order on many threads at once. Every
// render must give the bytes it gives alone on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/frame.h"
#include "tests/support/scrambled_iteration.h"
#include "tests/support/session.h"
#include "util/thread_pool.h"

namespace facetta::test {
namespace {

struct Job {
  refhost::Image input;
  HostRect outputExtent;
  refhost::ParamValues values;
};

// Frames that differ in everything a render reads; every fourth is large
// enough that the pool splits its passes.
std::vector<Job> Jobs() {
  constexpr int kOpaqueOneIn[] = {1, 2, 7, 400};
  std::vector<Job> jobs;
  for (int i = 0; i < 24; ++i) {
    const int32_t width = i % 4 == 0 ? 220 : 20 + 13 * (i % 7);
    const int32_t height = i % 4 == 0 ? 160 : 12 + 11 * (i % 5);
    const HostRect extent{-60 + 7 * i, -40 + 3 * i, -60 + 7 * i + width, -40 + 3 * i + height};
    const HostRect outputs[] = {
        extent,
        {extent.left - 5, extent.top - 3, extent.right + 4, extent.bottom},
        {extent.left + 9, extent.top - 7, extent.right + 9, extent.bottom - 7}};
    jobs.push_back({Noise(extent, 100 + i, kOpaqueOneIn[i % 4], i % 3),
                    outputs[i % 3],
                    {static_cast<Fixed>((i * 0x571) % 0x8001), Degrees(-170 + 37 * i),
                     Pixel8{255, static_cast<uint8_t>(255 - 9 * i),
                            static_cast<uint8_t>(40 + 8 * i), static_cast<uint8_t>(13 * i)},
                     static_cast<Fixed>((i * 0x2345) % 0x10001)}});
  }
  return jobs;
}

refhost::Image Rendered(refhost::EffectHost& host, const Job& job, int32_t* result) {
  refhost::Image output = Filled(job.outputExtent, {9, 9, 9, 9});
  *result = host.Render(job.input, output, job.values);
  return output;
}

std::vector<refhost::Image> RenderedAlone(const std::vector<Job>& jobs) {
  refhost::EffectHost host(Plugin());
  StartSession(host);
  std::vector<refhost::Image> outputs;
  for (const Job& job : jobs) {
    int32_t result = -1;
    outputs.push_back(Rendered(host, job, &result));
    EXPECT_EQ(result, 0);
  }
  return outputs;
}

TEST(Concurrency, ManyRendersAtOnceEachAsAlone) {
  const std::vector<Job> jobs = Jobs();
  const std::vector<refhost::Image> alone = RenderedAlone(jobs);

  util::ThreadPool pool(4);
  refhost::HostOptions pooled;
  pooled.pool = &pool;
  refhost::EffectHost shared(Plugin(), pooled);
  StartSession(shared);
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Half the threads share one host; the others bring their own, as
      // several instances of a host application on one loaded library would.
      refhost::EffectHost own(Plugin(), pooled);
      refhost::EffectHost& host = t % 2 == 0 ? shared : own;
      if (&host == &own && !own.Start().empty()) ++wrong;
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < jobs.size(); ++k) {
          const std::size_t j = (k * (t + 1) + round) % jobs.size();  // each its own order
          int32_t result = -1;
          const refhost::Image output = Rendered(host, jobs[j], &result);
          if (result != 0 || !output.SamePixels(alone[j])) ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0) << "renders that differed from the same render alone";
}

TEST(Concurrency, PixelsVisitedInAnyOrderOnManyThreads) {
  const std::vector<Job> jobs = Jobs();
  const std::vector<refhost::Image> alone = RenderedAlone(jobs);
  for (const uint32_t seed : {1u, 2u, 3u}) {
    const VisitOrder order{seed, 8};
    refhost::EffectHost host(Plugin());
    StartSession(host);
    ScrambleVisits(host, &order);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "frame " << j << ", order " << seed);
      int32_t result = -1;
      const refhost::Image output = Rendered(host, jobs[j], &result);
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(output.SamePixels(alone[j]));
    }
  }
}

// The ways hosts share out a pass, at a few threads and at far more threads
// than cores: the box the scan finds, and so every byte, must not depend on
// them.
TEST(Concurrency, EveryHostOrderGivesTheBytesOfOneThread) {
  const std::vector<Job> jobs = Jobs();
  const std::vector<refhost::Image> alone = RenderedAlone(jobs);
  const struct {
    const char* label;
    VisitOrder order;
  } hosts[] = {
      {"rows in order, 4 threads", {1, 4, Visiting::RowsInOrder}},
      {"columns in order, 4 threads", {1, 4, Visiting::ColumnsInOrder}},
      {"one pixel per task, 4 threads", {1, 4, Visiting::PixelTasks}},
      {"shuffled, 4 threads", {4, 4, Visiting::Shuffled}},
      {"rows in order, 64 threads", {1, 64, Visiting::RowsInOrder}},
      {"columns in order, 64 threads", {1, 64, Visiting::ColumnsInOrder}},
      {"one pixel per task, 64 threads", {1, 64, Visiting::PixelTasks}},
  };
  for (const auto& h : hosts) {
    refhost::EffectHost host(Plugin());
    StartSession(host);
    ScrambleVisits(host, &h.order);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "frame " << j << ", " << h.label);
      int32_t result = -1;
      const refhost::Image output = Rendered(host, jobs[j], &result);
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(output.SamePixels(alone[j]));
    }
  }
}

}  // namespace
}  // namespace facetta::test
