// Where the module finds the plug-in when a script does not name it: the
// tool's search, from the module's own folder rather than an executable's.
#pragma once

#include <string>

#include "tool/plugin_locator.h"

namespace facetta::python {

// The plug-in named by `given` (plugin=), else by FACETTA_PLUGIN, else the
// one of the build tree the module lies in, or of the installed tree; a
// plug-in ToolError listing the places looked at when there is none.
tool::PluginChoice ChooseModulePlugin(const std::string& given);

}  // namespace facetta::python
