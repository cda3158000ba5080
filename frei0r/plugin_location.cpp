/*
 * Chooses the plug-in file to load. A path set in the environment wins without a check that it
 * exists; otherwise places around this module's own folder are tried in order and the first that
 * exists is returned. The candidates are held as normalised text, which also makes up the error
 * message when none is there.
 */
#include "frei0r/plugin_location.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "refhost/plugin_library.h"

namespace frei0r_adapter {

namespace {

constexpr char kPluginFileName[] = "Facetta.so";

// Any function of this module locates the module itself.
std::filesystem::path AdapterPath() {
  Dl_info info{};
  // dladdr returns 0 on failure; the empty path then leads to an empty candidate list.
  if (dladdr(reinterpret_cast<const void*>(&AdapterPath), &info) == 0 || !info.dli_fname) {
    return {};
  }
  return info.dli_fname;
}

void AddCandidatesBeside(const std::filesystem::path& folder, std::vector<std::string>& paths) {
  for (const std::filesystem::path& candidate :
       {folder / kPluginFileName, folder.parent_path() / kPluginFileName,
        folder / FACETTA_PLUGIN_FROM_FREI0R / kPluginFileName}) {
    // Normalising works on the text alone, turning "a/../b" into "b", so two spellings of one
    // place compare equal and are listed once.
    std::string text = candidate.lexically_normal().string();
    if (std::find(paths.begin(), paths.end(), text) == paths.end())
      paths.push_back(std::move(text));
  }
}

std::vector<std::string> Candidates() {
  std::vector<std::string> paths;
  const std::filesystem::path adapter = AdapterPath();
  if (adapter.empty()) return paths;
  // A relative name is relative to the working directory, as the loader took it.
  std::error_code error;
  const std::filesystem::path loaded = std::filesystem::absolute(adapter, error);
  AddCandidatesBeside((error ? adapter : loaded).parent_path(), paths);
  // Follows links. For an adapter that is not reached through one, this usually gives the same
  // folder again, and the duplicates are dropped.
  const std::filesystem::path resolved = std::filesystem::canonical(adapter, error);
  if (!error) AddCandidatesBeside(resolved.parent_path(), paths);
  return paths;
}

}  // namespace

std::string PluginPath() {
  // A variable set to an empty string counts as unset.
  if (const char* named = std::getenv(kPluginPathVariable); named && *named) return named;

  const std::vector<std::string> candidates = Candidates();
  std::string tried;
  for (const std::string& candidate : candidates) {
    std::error_code error;
    // With an error code, a place that cannot be examined counts as absent instead of ending the
    // search with an exception.
    if (std::filesystem::exists(candidate, error)) return candidate;
    tried += (tried.empty() ? "" : ", ") + candidate;
  }
  throw refhost::HostError("no Facetta.so found (looked for " + tried + "); set " +
                           kPluginPathVariable + " to its path");
}

}  // namespace frei0r_adapter
