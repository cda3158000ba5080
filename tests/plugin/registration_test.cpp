// PluginDataEntryFunction as the host calls it: one RegisterEffectCallback
// call per effect, with the nine arguments, and the callback's code returned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/session.h"

namespace facetta::test {
namespace {

struct RegisterCall {
  void* hostContext;
  std::string nameKey, matchName, categoryKey, entryName;
  int32_t kind, word13, word26, reserved;

  bool operator==(const RegisterCall&) const = default;
};

// The callback has no closure; the texts are valid only during the call, so
// they are copied.
std::vector<RegisterCall> g_calls;
int32_t g_answer = 0;

int32_t RecordingCallback(void* hostContext, const char* nameKey, const char* matchName,
                          const char* categoryKey, const char* entryName, int32_t kind,
                          int32_t word13, int32_t word26, int32_t reserved) {
  g_calls.push_back(
      {hostContext, nameKey, matchName, categoryKey, entryName, kind, word13, word26, reserved});
  return g_answer;
}

std::vector<RegisterCall> Register(void* hostContext, int32_t answer, int32_t* result) {
  g_calls.clear();
  g_answer = answer;
  *result = Plugin().CallRegistration(hostContext, &RecordingCallback);
  return g_calls;
}

RegisterCall TheEffect(void* hostContext) {
  return {hostContext,
          "$$$/VX/Effect/Name/Facetta=Facetta",
          "VORN Facetta",
          "$$$/Tessary/FiltersAndEffects/Category/Perspective=Perspective",
          "FilterMain",
          0x65464B54,  // 'e' 'F' 'K' 'T', most significant byte first
          13,
          26,
          0};
}

TEST(Registration, OneCallWithTheNineArgumentsWhateverTheCallbackAnswers) {
  int context = 0;
  const struct {
    void* hostContext;
    int32_t answer;
  } rows[] = {{&context, 0}, {&context, 7}, {&context, -1}, {nullptr, 0}, {nullptr, INT32_MIN}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    int32_t result = 0;
    EXPECT_EQ(Register(row.hostContext, row.answer, &result),
              std::vector<RegisterCall>{TheEffect(row.hostContext)});
    EXPECT_EQ(result, row.answer);
  }
}

TEST(Registration, RepeatedCallsReportTheSameRecordAgain) {
  int32_t first = -1, second = -1;
  const auto once = Register(nullptr, 0, &first);
  const auto again = Register(nullptr, 0, &second);
  EXPECT_EQ(once, again);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);

  // The host's own load saw the same record.
  ASSERT_EQ(Plugin().registrations().size(), 1u);
  const refhost::Registration& loaded = Plugin().registrations()[0];
  const RegisterCall expected = TheEffect(nullptr);
  EXPECT_EQ(loaded.nameKey, expected.nameKey);
  EXPECT_EQ(loaded.matchName, expected.matchName);
  EXPECT_EQ(loaded.categoryKey, expected.categoryKey);
  EXPECT_EQ(loaded.entryName, expected.entryName);
}

}  // namespace
}  // namespace facetta::test
