/*
 * Gathers the places where the plug-in may be and picks one by order. Candidates must be added by
 * priority, since FirstFile stops at the first regular file; PathList joins the same list for a
 * message.
 */
#include "refhost/plugin_search.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace facetta::refhost {

namespace fs = std::filesystem;

std::optional<std::string> PluginNamedByEnvironment() {
  const char* named = std::getenv(kPluginPathVariable);
  if (!named || !*named) return std::nullopt;
  return named;
}

void AddCandidate(std::vector<fs::path>& candidates, const fs::path& candidate) {
  fs::path normal = candidate.lexically_normal();
  // Only the spelling is compared: a/./b and a/b count as one, while a link and its target stay
  // two entries.
  if (std::find(candidates.begin(), candidates.end(), normal) == candidates.end()) {
    candidates.push_back(std::move(normal));
  }
}

std::optional<fs::path> FirstFile(const std::vector<fs::path>& candidates) {
  for (const fs::path& candidate : candidates) {
    // A place that cannot be looked into holds no plug-in for this search.
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return {};
}

std::string PathList(const std::vector<fs::path>& candidates) {
  std::string list;
  for (const fs::path& candidate : candidates) {
    if (!list.empty()) list += ", ";
    list += candidate.string();
  }
  return list;
}

}  // namespace facetta::refhost
