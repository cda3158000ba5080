/*
 * Picks the plug-in for the module: a name given by the script or the environment goes straight to
 * the tool's choice, and only without either is the module's own folder found and turned into
 * candidate places.
 */
#include "python/module_plugin.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

#include "refhost/plugin_search.h"
#include "tool/run/tool_error.h"

namespace facetta::python {

namespace fs = std::filesystem;

namespace {

fs::path ModuleFolder() {
  Dl_info info{};
  // The function's own address is sure to lie in this module, so dladdr reports the module's file;
  // 0 means it found none.
  if (dladdr(reinterpret_cast<const void*>(&ModuleFolder), &info) == 0 || !info.dli_fname) {
    throw run::ToolError(run::ExitCode::kPluginFailure,
                         "cannot tell where the facetta module lies; name the plug-in with "
                         "plugin=");
  }
  return fs::absolute(info.dli_fname).parent_path();
}

}  // namespace

tool::PluginChoice ChooseModulePlugin(const std::string& given) {
  std::vector<fs::path> candidates;
  if (given.empty() && !refhost::PluginNamedByEnvironment()) {
    // The build tree keeps the module in python/ below the plug-in.
    const fs::path folder = ModuleFolder();
    refhost::AddCandidate(candidates, folder / ".." / FACETTA_PLUGIN_FILE_NAME);
    refhost::AddCandidate(candidates,
                          folder / FACETTA_PYTHON_PLUGIN_RELATIVE_DIR / FACETTA_PLUGIN_FILE_NAME);
  }
  return tool::ChoosePluginAmong(given, candidates, "plugin=");
}

}  // namespace facetta::python
