// The built adapter loaded as a frei0r host loads it: dlopen, then every entry
// point by name.
#pragma once

#include <string>

#include "frei0r/frei0r_api.h"

namespace frei0r_test {

struct AdapterModule {
  // Fails the current test (and leaves the pointers null) when the module or
  // one of its entry points is missing.
  explicit AdapterModule(const std::string& path);
  AdapterModule(const AdapterModule&) = delete;
  AdapterModule& operator=(const AdapterModule&) = delete;
  ~AdapterModule();

  bool loaded() const {
    return init && deinit && get_plugin_info && get_param_info && construct && destruct &&
           set_param_value && get_param_value && update && update2;
  }

  void* handle = nullptr;
  decltype(&::f0r_init) init = nullptr;
  decltype(&::f0r_deinit) deinit = nullptr;
  decltype(&::f0r_get_plugin_info) get_plugin_info = nullptr;
  decltype(&::f0r_get_param_info) get_param_info = nullptr;
  decltype(&::f0r_construct) construct = nullptr;
  decltype(&::f0r_destruct) destruct = nullptr;
  decltype(&::f0r_set_param_value) set_param_value = nullptr;
  decltype(&::f0r_get_param_value) get_param_value = nullptr;
  decltype(&::f0r_update) update = nullptr;
  decltype(&::f0r_update2) update2 = nullptr;
};

}  // namespace frei0r_test
