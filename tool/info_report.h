// What a host learns of the plug-in, as `facetta info` prints it: a person's
// view by default, the host's internals beside it on request, and all of it
// as JSON for scripts.
#pragma once

#include <cstdint>
#include <string>

namespace facetta::run {
class EffectSession;
}

namespace facetta::tool {

// The effect's name, version and category, the plug-in file, each parameter
// with its option, type, default and range in user units, and the about text
// with its line-break markers as line breaks. `hostInternals` adds what the
// host read: registration keys, the version and flag words, each definition's
// raw values.
std::string InfoReport(run::EffectSession& session, bool hostInternals);

// Everything InfoReport shows with the internals, as one JSON object.
std::string InfoJson(run::EffectSession& session);

// "1.8.3": major, minor and bug-fix of the version word.
std::string VersionNumber(uint32_t versionWord);
// "1.8.3 (major 1, minor 8, bug-fix 3)", and any bits the word holds beyond those.
std::string VersionText(uint32_t versionWord);

}  // namespace facetta::tool
