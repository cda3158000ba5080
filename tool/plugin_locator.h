// Where the tool finds the plug-in when --plugin does not name it: beside the
// executable in a build tree, in the plug-in folder of an installed tree.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tool/run/effect_session.h"

namespace facetta::tool {

// The places looked at, in order, for a tool whose executable lies in `toolFolder`.
std::vector<std::filesystem::path> PluginCandidates(const std::filesystem::path& toolFolder);

struct PluginChoice {
  std::string path;
  // What named it, for a message when it does not load: empty for --plugin
  // and the search, else the environment variable.
  std::string namedBy;
};

// The plug-in named by --plugin (`given`), else by FACETTA_PLUGIN, else the
// first candidate that exists for the running executable; throws ToolError
// listing the places looked at when there is none.
PluginChoice ChoosePlugin(const std::string& given);

// The same search for another host (a Python module), among its own
// `candidates`; `option` is how that host names a plug-in ("plugin=").
PluginChoice ChoosePluginAmong(const std::string& given,
                               const std::vector<std::filesystem::path>& candidates,
                               const std::string& option);

// The effect session of `choice`'s plug-in; a failure to load or start it
// says what named the plug-in when the environment did.
std::unique_ptr<run::EffectSession> OpenChosenPlugin(const PluginChoice& choice,
                                                     util::ThreadPool* pool,
                                                     const std::vector<std::string>& takenOptions);

}  // namespace facetta::tool
