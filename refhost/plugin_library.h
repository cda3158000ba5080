// A plug-in library loaded the way a compositing host loads it: dlopen, the
// registration entry, then the entry point by the name registration reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "refhost/host_error.h"

namespace facetta::refhost {

// What one RegisterEffectCallback call told the host.
struct Registration {
  std::string nameKey;
  std::string matchName;
  std::string categoryKey;
  std::string entryName;
  int32_t pluginKind = 0;
  int32_t reserved13 = 0;
  int32_t reserved26 = 0;
  int32_t reservedWord = 0;
};

class PluginLibrary {
 public:
  // Loads the library, calls PluginDataEntryFunction and resolves the first
  // effect's entry point; throws HostError naming `path` on any failure.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& path() const { return path_; }
  // Every effect the library registered, in order.
  const std::vector<Registration>& registrations() const { return registrations_; }
  FilterMainFunction entry() const { return entry_; }
  // An exported symbol, or nullptr.
  void* symbol(const char* name) const;

  // Calls the registration entry again with a callback of the caller's.
  int32_t CallRegistration(void* hostContext, RegisterEffectCallback callback) const;

 private:
  std::string path_;
  void* handle_ = nullptr;
  PluginDataEntryFunctionType registrationEntry_ = nullptr;
  std::vector<Registration> registrations_;
  FilterMainFunction entry_ = nullptr;
};

}  // namespace facetta::refhost
