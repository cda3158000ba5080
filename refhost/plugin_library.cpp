#include "refhost/plugin_library.h"

#include <dlfcn.h>

#include <new>

namespace facetta::refhost {

namespace {

constexpr char kRegistrationEntryName[] = "PluginDataEntryFunction";
// What the host answers when it cannot keep a record; any non-zero code would do.
constexpr int32_t kRegistrationRefused = 1;

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// The texts are valid only during the call, so everything is copied here.
int32_t RecordRegistration(void* hostContext, const char* nameKey, const char* matchName,
                           const char* categoryKey, const char* entryName, int32_t pluginKind,
                           int32_t reserved13, int32_t reserved26, int32_t reservedWord) {
  auto* registrations = static_cast<std::vector<Registration>*>(hostContext);
  try {
    registrations->push_back(Registration{Text(nameKey), Text(matchName), Text(categoryKey),
                                          Text(entryName), pluginKind, reserved13, reserved26,
                                          reservedWord});
  } catch (const std::bad_alloc&) {
    return kRegistrationRefused;  // nothing may be thrown through the plug-in's frames
  }
  return 0;
}

std::string LastLoaderError() {
  const char* error = dlerror();
  return error ? error : "unknown loader error";
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // The loader's message usually starts with the path already.
    std::string error = LastLoaderError();
    if (error.rfind(path + ": ", 0) == 0) error.erase(0, path.size() + 2);
    throw HostError(path + ": " + error);
  }
  // The destructor does not run for a constructor that throws.
  struct CloseOnFailure {
    void* handle;
    bool loaded = false;
    ~CloseOnFailure() {
      if (!loaded) dlclose(handle);
    }
  } closeOnFailure{handle_};

  registrationEntry_ =
      reinterpret_cast<PluginDataEntryFunctionType>(dlsym(handle_, kRegistrationEntryName));
  if (!registrationEntry_) {
    throw HostError(path + ": no " + kRegistrationEntryName + " (" + LastLoaderError() + ")");
  }
  const int32_t result = registrationEntry_(&registrations_, &RecordRegistration);
  if (result != 0) {
    throw HostError(path + ": " + kRegistrationEntryName + " returned " + std::to_string(result));
  }
  if (registrations_.empty()) throw HostError(path + ": registered no effect");

  const std::string& entryName = registrations_.front().entryName;
  entry_ = reinterpret_cast<FilterMainFunction>(dlsym(handle_, entryName.c_str()));
  if (!entry_) {
    throw HostError(path + ": no entry point '" + entryName + "' (" + LastLoaderError() + ")");
  }
  closeOnFailure.loaded = true;  // from here on the destructor closes it
}

PluginLibrary::~PluginLibrary() {
  if (handle_) dlclose(handle_);
}

void* PluginLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

int32_t PluginLibrary::CallRegistration(void* hostContext, RegisterEffectCallback callback) const {
  return registrationEntry_(hostContext, callback);
}

}  // namespace facetta::refhost
