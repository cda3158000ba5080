// The search a host makes for the plug-in file when it is not named: a list
// of candidates of the host's own, the first that is a file wins, and a
// failure names every place looked at.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace facetta::refhost {

// Names the plug-in file outright, for every host; an option of the host's
// own, where it has one, comes first.
inline constexpr char kPluginPathVariable[] = "FACETTA_PLUGIN";

// The variable's value when it is set and not empty.
std::optional<std::string> PluginNamedByEnvironment();

// Adds `candidate`, lexically normal, unless it is listed already.
void AddCandidate(std::vector<std::filesystem::path>& candidates,
                  const std::filesystem::path& candidate);

// The first candidate that is a regular file (after links), or nullopt.
std::optional<std::filesystem::path> FirstFile(
    const std::vector<std::filesystem::path>& candidates);

// "a, b, c": the candidates in order, for the message when none is found.
std::string PathList(const std::vector<std::filesystem::path>& candidates);

}  // namespace facetta::refhost
