// Frame blocks freed once a run's last frame has started give their pages
// back at once, as the tool's heap keeps them: the memory goes, and nothing
// beside it does, neither the neighbouring blocks' bytes nor the allocator's
// own records, so the room is taken again whole.
#include "util/frame_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

#include "tests/support/sanitizer_build.h"
#include "tool/run/memory_limits.h"

namespace facetta::test {
namespace {

using FrameBytes = std::vector<uint8_t, util::FrameAllocator<uint8_t>>;

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

bool Holds(const FrameBytes& bytes, uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

TEST(FrameMemory, FramesFreedAfterTheLastStartedGiveTheirPagesBack) {
  if (kAddressSanitizer || kThreadSanitizer)
    GTEST_SKIP() << "the sanitizers keep freed blocks themselves";
  run::KeepFrameBuffersInTheHeap();
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (const std::size_t bytes : {util::kFrameBlockBytes, util::kFrameBlockBytes * 3 + 123}) {
    SCOPED_TRACE(bytes);
    // Between two others, the freed block is in the heap's middle, which the
    // allocator never gives back itself.
    FrameBytes before(bytes, 0x11);
    auto block = std::make_unique<FrameBytes>(bytes, 0x5a);
    FrameBytes after(bytes, 0x22);
    const long resident = ResidentBytes();
    util::GiveBackFreedFramePages(true);
    block.reset();
    const long given = resident - ResidentBytes();
    util::GiveBackFreedFramePages(false);
    // Of the block's own pages, all but those it shares with its neighbours.
    EXPECT_GE(given, static_cast<long>(bytes - 3 * page));
    EXPECT_TRUE(Holds(before, 0x11));
    EXPECT_TRUE(Holds(after, 0x22));
    FrameBytes again(bytes, 0x33);
    EXPECT_TRUE(Holds(again, 0x33));
    EXPECT_TRUE(Holds(before, 0x11));
    EXPECT_TRUE(Holds(after, 0x22));
  }
}

}  // namespace
}  // namespace facetta::test
