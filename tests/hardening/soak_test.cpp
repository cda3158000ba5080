// Long runs, as a host application that stays open for days makes them: the
// library loaded and unloaded again and again, global initialisation and
// release thousands of times (failed ones too), ten thousand small renders.
// Nothing may be left behind: no handle, no open string table, no memory.
// Leaks are LeakSanitizer's to find in the address-sanitizer build; in the
// others the process's resident memory must stay flat.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/frame.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/session.h"

namespace facetta::test {
namespace {

constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;

// Far more than the runs' working sets, far less than what they would leak.
constexpr int64_t kGrowthAllowedKiB = 8 * 1024;

int64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6));
  }
  return 0;
}

// Runs `body` `times` times after a tenth of them as warm-up, and checks that
// the resident memory did not grow beyond the allowance. Under a sanitizer
// freed memory sits in quarantine, so there only the leak check counts.
template <typename Body>
void ExpectFlatMemory(int times, const Body& body) {
  for (int i = 0; i < times / 10; ++i) body(i);
  const int64_t before = ResidentKiB();
  for (int i = times / 10; i < times; ++i) body(i);
  if (!kSanitized) {
    EXPECT_LE(ResidentKiB() - before, kGrowthAllowedKiB) << "KiB resident before: " << before;
  }
}

// String tables opened and not closed, counted over every host's services.
struct TableCount {
  static inline int open = 0;
  static inline OpenStringTableFunction hostOpen = nullptr;
  static inline CloseStringTableFunction hostClose = nullptr;

  static int32_t Open(StringTableRef* ref, int32_t id) {
    const int32_t code = hostOpen(ref, id);
    if (code == 0) ++open;
    return code;
  }
  static int32_t Close(StringTableRef* ref) {
    --open;
    return hostClose(ref);
  }
  static void Install(refhost::EffectHost& host) {
    hostOpen = host.in().openStringTable;
    hostClose = host.in().closeStringTable;
    host.in().openStringTable = &Open;
    host.in().closeStringTable = &Close;
  }
};

// newHandle failing in the two ways a host can: no handle at all, or a
// handle to no block.
struct FailingHandles {
  static inline NewHandleFunction hostNew = nullptr;
  static Handle None(int64_t) { return nullptr; }
  static Handle Empty(int64_t bytes) {
    Handle handle = hostNew(bytes);
    std::free(*handle);  // the host's blocks come from malloc
    *handle = nullptr;
    return handle;
  }
};

TEST(Soak, LoadedAndUnloadedHundredsOfTimes) {
  const refhost::Image input = Noise({0, 0, 16, 12}, 5, 2);
  ExpectFlatMemory(300, [&](int) {
    refhost::PluginLibrary library(FACETTA_PLUGIN_PATH);
    refhost::EffectHost host(library);
    ASSERT_EQ(host.GlobalInit(), 0);
    ASSERT_EQ(host.DefineParams(), 0);
    refhost::Image output(input.extent());
    ASSERT_EQ(host.Render(input, output, host.DefaultValues()), 0);
    ASSERT_EQ(host.GlobalRelease(), 0);
    ASSERT_EQ(host.liveHandles(), 0);
  });
}

TEST(Soak, GlobalInitialisationAndReleaseThousandsOfTimes) {
  refhost::EffectHost host(Plugin());
  TableCount::Install(host);
  FailingHandles::hostNew = host.utilities().newHandle;
  const NewHandleFunction newHandles[] = {FailingHandles::hostNew, &FailingHandles::None,
                                          &FailingHandles::Empty};
  ExpectFlatMemory(3000, [&](int i) {
    // Every third initialisation fails for want of a handle, in turn each way.
    const int way = i % 3 == 2 ? 1 + (i / 3) % 2 : 0;
    host.utilities().newHandle = newHandles[way];
    if (way == 0) {
      ASSERT_EQ(host.GlobalInit(), 0);
      ASSERT_EQ(host.liveHandles(), 1);
      ASSERT_EQ(TableCount::open, 1);
      ASSERT_EQ(host.GlobalRelease(), 0);
    } else {
      ASSERT_EQ(host.GlobalInit(), ErrOutOfMemory);
      ASSERT_FALSE(host.initialised());
    }
    ASSERT_EQ(host.liveHandles(), 0) << "initialisation " << i;
    ASSERT_EQ(TableCount::open, 0) << "initialisation " << i;
  });
}

TEST(Soak, TenThousandSmallRenders) {
  refhost::EffectHost host(Plugin());
  StartSession(host);
  const refhost::Image inputs[] = {Noise({0, 0, 9, 7}, 1, 1), Noise({-4, -4, 12, 9}, 2, 3),
                                   Filled({3, 3, 8, 8}, kOpaqueWhite)};
  const refhost::Image first = [&] {
    refhost::Image output(inputs[0].extent());
    host.Render(inputs[0], output, kDefaultValues);
    return output;
  }();
  ExpectFlatMemory(10000, [&](int i) {
    const refhost::Image& input = inputs[i % 3];
    refhost::Image output(input.extent());
    refhost::ParamValues values = kDefaultValues;
    values.edgeThickness = (i * 97) % 0x8001;
    values.lightAngle = Degrees(i % 720 - 360);
    ASSERT_EQ(host.Render(input, output, i % 3 == 0 ? kDefaultValues : values), 0);
    if (i % 3 == 0) {
      ASSERT_TRUE(output.SamePixels(first)) << "render " << i;
    }
  });
  EXPECT_EQ(host.liveHandles(), 1);
}

}  // namespace
}  // namespace facetta::test
