// PluginDataEntryFunction: tells the host which effects the library provides,
// one RegisterEffectCallback call per record. Keeps nothing between calls.
#include <new>
#include <string>
#include <vector>

#include "effect/plugin_export.h"
#include "host/host_interface.h"

namespace facetta {
namespace {

struct RegistrationRecord {
  std::string nameKey;
  std::string matchName;
  std::string categoryKey;
  std::string entryName;
  int32_t reserved;
};

// Passed after the kind code; what they mean is the host's.
constexpr int32_t kRegistrationWord13 = 13;
constexpr int32_t kRegistrationWord26 = 26;

std::vector<RegistrationRecord> BuildRecordList() {
  std::vector<RegistrationRecord> list;
  list.push_back({"$$$/VX/Effect/Name/Facetta=Facetta", "VORN Facetta",
                  "$$$/Tessary/FiltersAndEffects/Category/Perspective=Perspective", "FilterMain",
                  0});
  return list;
}

}  // namespace
}  // namespace facetta

FACETTA_EXPORT int32_t PluginDataEntryFunction(void* hostContext, RegisterEffectCallback callback) {
  try {
    const std::vector<facetta::RegistrationRecord> list = facetta::BuildRecordList();
    int32_t result = 0;
    for (const facetta::RegistrationRecord& record : list) {
      if (result != 0) break;
      result =
          callback(hostContext, record.nameKey.c_str(), record.matchName.c_str(),
                   record.categoryKey.c_str(), record.entryName.c_str(), kPluginKindEffect,
                   facetta::kRegistrationWord13, facetta::kRegistrationWord26, record.reserved);
    }
    return result;
  } catch (const std::bad_alloc&) {
    return ErrOutOfMemory;
  } catch (...) {
    return ErrInternal;
  }
}
