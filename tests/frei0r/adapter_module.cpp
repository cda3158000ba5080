/*
 * Opens a shared library and binds one typed function pointer per frei0r entry point, reporting
 * each symbol it cannot find as a gtest failure.
 */
#include "tests/frei0r/adapter_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace frei0r_test {

namespace {

template <typename Function>
void Resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  EXPECT_NE(function, nullptr) << "the adapter exports no " << name;
}

}  // namespace

AdapterModule::AdapterModule(const std::string& path) {
  // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
  // instead of a later call. RTLD_LOCAL keeps its symbols from satisfying lookups by libraries
  // loaded afterwards.
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return;
  }
  Resolve(handle, "f0r_init", init);
  Resolve(handle, "f0r_deinit", deinit);
  Resolve(handle, "f0r_get_plugin_info", get_plugin_info);
  Resolve(handle, "f0r_get_param_info", get_param_info);
  Resolve(handle, "f0r_construct", construct);
  Resolve(handle, "f0r_destruct", destruct);
  Resolve(handle, "f0r_set_param_value", set_param_value);
  Resolve(handle, "f0r_get_param_value", get_param_value);
  Resolve(handle, "f0r_update", update);
  Resolve(handle, "f0r_update2", update2);
}

AdapterModule::~AdapterModule() {
  if (handle) dlclose(handle);
}

}  // namespace frei0r_test
