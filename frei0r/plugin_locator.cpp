/*
 * Works out which plug-in file to load. A path named by the environment ends the search at once;
 * otherwise the dynamic loader is asked where this module came from, and candidates are listed
 * around that folder and around the one its links resolve to. The order of the list is the
 * priority, and the same list words the error when no candidate is a file.
 */
#include "frei0r/plugin_locator.h"

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "refhost/plugin_library.h"
#include "refhost/plugin_search.h"

namespace facetta::frei0r {

namespace {

constexpr char kPluginFileName[] = "Facetta.so";

// Any function of this module locates the module itself.
std::filesystem::path AdapterPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&AdapterPath), &info) == 0 || !info.dli_fname) {
    return {};
  }
  return info.dli_fname;
}

void AddCandidatesBeside(const std::filesystem::path& folder,
                         std::vector<std::filesystem::path>& paths) {
  refhost::AddCandidate(paths, folder / kPluginFileName);
  // For an adapter in /usr/lib/frei0r-1 this is /usr/lib/Facetta.so.
  refhost::AddCandidate(paths, folder.parent_path() / kPluginFileName);
  refhost::AddCandidate(paths, folder / FACETTA_PLUGIN_FROM_FREI0R / kPluginFileName);
}

std::vector<std::filesystem::path> Candidates() {
  std::vector<std::filesystem::path> paths;
  const std::filesystem::path adapter = AdapterPath();
  // With no known location the list stays empty, and PluginPath throws unless the environment
  // named a file.
  if (adapter.empty()) return paths;
  // A relative name is relative to the working directory, as the loader took it.
  std::error_code error;
  const std::filesystem::path loaded = std::filesystem::absolute(adapter, error);
  AddCandidatesBeside((error ? adapter : loaded).parent_path(), paths);
  // On success this clears error, so a failure of absolute above does not carry over.
  const std::filesystem::path resolved = std::filesystem::canonical(adapter, error);
  if (!error) AddCandidatesBeside(resolved.parent_path(), paths);
  return paths;
}

}  // namespace

std::string PluginPath() {
  if (const std::optional<std::string> named = refhost::PluginNamedByEnvironment()) return *named;

  const std::vector<std::filesystem::path> candidates = Candidates();
  if (const std::optional<std::filesystem::path> found = refhost::FirstFile(candidates)) {
    return found->string();
  }
  throw refhost::HostError("no Facetta.so found (looked for " + refhost::PathList(candidates) +
                           "); set " + refhost::kPluginPathVariable + " to its path");
}

}  // namespace facetta::frei0r
