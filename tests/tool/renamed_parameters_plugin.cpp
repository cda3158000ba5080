// The built plug-in with its parameters renamed as it defines them: a module
// that forwards both entry points to the real Facetta.so and, during
// CmdDefineParams, gives the n-th definition the n-th name of
// FACETTA_TEST_PARAMETER_NAMES (separated by '|'; an empty one keeps the
// plug-in's). So the tool meets plug-ins whose names clash.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_interface.h"

namespace {

void* RealPlugin() {
  static void* const handle = dlopen(FACETTA_TEST_REAL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <typename Function>
Function RealEntry(const char* name) {
  void* handle = RealPlugin();
  return handle ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
}

AddParamFunction hostAddParam = nullptr;
int definitionsSeen = 0;

std::string NameFor(int definition) {
  const char* names = std::getenv("FACETTA_TEST_PARAMETER_NAMES");
  std::string rest = names ? names : "";
  for (int at = 0; at < definition; ++at) {
    const std::size_t bar = rest.find('|');
    if (bar == std::string::npos) return "";
    rest.erase(0, bar + 1);
  }
  return rest.substr(0, rest.find('|'));
}

int32_t RenamingAddParam(EffectToken token, int32_t index, ParamDefRecord* definition) {
  const std::string name = NameFor(definitionsSeen++);
  if (!name.empty()) {
    std::strncpy(definition->name, name.c_str(), sizeof definition->name - 1);
    definition->name[sizeof definition->name - 1] = '\0';
  }
  return hostAddParam(token, index, definition);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t PluginDataEntryFunction(
    void* hostContext, RegisterEffectCallback callback) {
  const auto real = RealEntry<PluginDataEntryFunctionType>("PluginDataEntryFunction");
  return real ? real(hostContext, callback) : 1;
}

extern "C" __attribute__((visibility("default"))) int32_t FilterMain(
    int32_t command, HostInRecord* in, HostOutRecord* out, ParamDefRecord** params,
    WorldRecord* output, void* extra) {
  static const auto real = RealEntry<FilterMainFunction>("FilterMain");
  if (!real) return 1;
  if (static_cast<uint32_t>(command) != CmdDefineParams || !in) {
    return real(command, in, out, params, output, extra);
  }
  hostAddParam = in->addParam;
  definitionsSeen = 0;
  in->addParam = RenamingAddParam;
  const int32_t result = real(command, in, out, params, output, extra);
  in->addParam = hostAddParam;
  return result;
}
