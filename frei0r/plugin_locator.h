// Where the adapter finds the Facetta plug-in it hosts.
#pragma once

#include <string>

namespace facetta::frei0r {

// The file FACETTA_PLUGIN names when it is set, as it stands, so that a wrong
// setting is reported as such. Otherwise the first Facetta.so found beside
// the adapter, one folder up (the build tree) or where an install puts it
// (lib/facetta beside lib/frei0r-1, or its multiarch form), looking first
// from the folder the host loaded the adapter from, then from the one a link
// leads to. Throws refhost::HostError naming every place looked at when there
// is none.
std::string PluginPath();

}  // namespace facetta::frei0r
