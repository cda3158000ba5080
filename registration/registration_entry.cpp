// PluginDataEntryFunction: tells the host which effects the library provides,
// one RegisterEffectCallback call per record. Keeps nothing between calls.
#include <cstdint>

#include "effect/plugin_export.h"
#include "host/host_interface.h"

namespace facetta {
namespace {

struct RegistrationRecord {
  const char* nameKey;
  const char* matchName;
  const char* categoryKey;
  const char* entryName;
  int32_t reserved;
};

// The effects of this library, constant data: the texts the host receives
// outlive every call.
constexpr RegistrationRecord kRecords[] = {
    {"$$$/VX/Effect/Name/Facetta=Facetta", "VORN Facetta",
     "$$$/Tessary/FiltersAndEffects/Category/Perspective=Perspective", "FilterMain", 0},
};

// Passed after the kind code; what they mean is the host's.
constexpr int32_t kRegistrationWord13 = 13;
constexpr int32_t kRegistrationWord26 = 26;

}  // namespace
}  // namespace facetta

FACETTA_EXPORT int32_t PluginDataEntryFunction(void* hostContext, RegisterEffectCallback callback) {
  // The first record the host refuses ends the list, with the host's code.
  for (const facetta::RegistrationRecord& record : facetta::kRecords) {
    if (const int32_t result =
            callback(hostContext, record.nameKey, record.matchName, record.categoryKey,
                     record.entryName, kPluginKindEffect, facetta::kRegistrationWord13,
                     facetta::kRegistrationWord26, record.reserved)) {
      return result;
    }
  }
  return 0;
}
