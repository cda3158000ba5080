/*
 * Decides which plug-in file to load and opens it. A name given by option wins, then one from the
 * environment variable, then the first file found in folders relative to the executable. The
 * choice records whether the variable made it, so that a failure to load can say where the name
 * came from.
 */
#include "tool/plugin_locator.h"

#include <optional>
#include <system_error>

#include "refhost/plugin_search.h"
#include "tool/run/tool_error.h"

namespace facetta::tool {

namespace fs = std::filesystem;

std::vector<fs::path> PluginCandidates(const fs::path& toolFolder) {
  // The installed layout is fixed at configure time: bin/ to lib/facetta, or
  // to the multiarch library folder when that is where the plug-in goes.
  const fs::path folders[] = {toolFolder, toolFolder / ".." / "lib" / "facetta",
                              toolFolder / FACETTA_PLUGIN_RELATIVE_DIR};
  std::vector<fs::path> candidates;
  // The order is the priority, since FirstFile later takes the first match: beside the tool comes
  // before the library folders.
  for (const fs::path& folder : folders) {
    refhost::AddCandidate(candidates, folder / FACETTA_PLUGIN_FILE_NAME);
  }
  return candidates;
}

namespace {

// The loader searches its library path for a bare name; a user means the file
// in the current folder.
std::string AsFilePath(const std::string& named) {
  // "effect.so" becomes "./effect.so", while "build/effect.so" already has a slash and stays as it
  // is.
  return named.find('/') == std::string::npos ? "./" + named : named;
}

}  // namespace

PluginChoice ChoosePluginAmong(const std::string& given, const std::vector<fs::path>& candidates,
                               const std::string& option) {
  if (!given.empty()) return {AsFilePath(given), ""};
  if (const std::optional<std::string> named = refhost::PluginNamedByEnvironment()) {
    return {AsFilePath(*named), refhost::kPluginPathVariable};
  }
  if (const std::optional<fs::path> found = refhost::FirstFile(candidates)) {
    return {found->string(), ""};
  }
  throw run::ToolError(run::ExitCode::kPluginFailure,
                       "no plug-in found (looked for " + refhost::PathList(candidates) +
                           "); name it with " + option + " or " + refhost::kPluginPathVariable);
}

PluginChoice ChoosePlugin(const std::string& given) {
  // A named plug-in is settled without asking where the executable lies, so a failure to read that
  // link cannot stop it. The empty candidate list is never reached.
  if (!given.empty() || refhost::PluginNamedByEnvironment()) {
    return ChoosePluginAmong(given, {}, "--plugin");
  }
  std::error_code error;
  // The link gives the executable's real place, so a tool started through a symbolic link still
  // searches beside its own file.
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    throw run::ToolError(run::ExitCode::kPluginFailure, "cannot tell where the tool lies (" +
                                                            error.message() +
                                                            "); name the plug-in "
                                                            "with --plugin");
  }
  return ChoosePluginAmong(given, PluginCandidates(executable.parent_path()), "--plugin");
}

std::unique_ptr<run::EffectSession> OpenChosenPlugin(const PluginChoice& choice,
                                                     util::ThreadPool* pool,
                                                     const std::vector<std::string>& takenOptions) {
  try {
    return std::make_unique<run::EffectSession>(choice.path, pool, takenOptions);
  } catch (const run::ToolError& error) {
    // A plug-in not named by the variable keeps its original error; otherwise the exit code stays
    // and only the text grows.
    if (choice.namedBy.empty()) throw;
    throw run::ToolError(error.code(),
                         std::string(error.what()) + " (named by " + choice.namedBy + ")");
  }
}

}  // namespace facetta::tool
