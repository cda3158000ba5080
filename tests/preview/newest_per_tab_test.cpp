// While a tab's render runs, its later requests wait; of those, only the
// newest renders and the others are dropped; other tabs do not wait.
#include "tool/preview/newest_per_tab.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace facetta::preview {
namespace {

TEST(NewestPerTab, OnlyTheNewestWaitingRequestRunsAfterTheRunningOne) {
  NewestPerTab newest;
  std::latch running(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<int> ran;

  auto first = std::async(std::launch::async, [&] {
    return newest.RunIfNewest("tab", 1, [&] {
      ran.push_back(1);
      running.count_down();
      released.wait();
    });
  });
  running.wait();
  auto second = std::async(std::launch::async,
                           [&] { return newest.RunIfNewest("tab", 2, [&] { ran.push_back(2); }); });
  // The second request is waiting (or about to) when the third comes; the
  // third sends the second away, whichever of the two locks first.
  auto third = std::async(std::launch::async,
                          [&] { return newest.RunIfNewest("tab", 3, [&] { ran.push_back(3); }); });
  EXPECT_FALSE(second.get());
  // Another tab is not held up by this one's running render.
  EXPECT_TRUE(newest.RunIfNewest("other", 1, [] {}));
  release.set_value();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(third.get());
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(NewestPerTab, AnOlderRequestThanOneWaitingIsDroppedAndAFailureLeavesTheTabFree) {
  NewestPerTab newest;
  std::latch running(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto first = std::async(std::launch::async, [&] {
    return newest.RunIfNewest("tab", 5, [&] {
      running.count_down();
      released.wait();
      throw std::runtime_error("render failed");
    });
  });
  running.wait();
  EXPECT_FALSE(newest.RunIfNewest("tab", 4, [] { ADD_FAILURE() << "an older request ran"; }));
  release.set_value();
  EXPECT_THROW(first.get(), std::runtime_error);
  EXPECT_TRUE(newest.RunIfNewest("tab", 6, [] {}));
}

}  // namespace
}  // namespace facetta::preview
