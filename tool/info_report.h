// What a host learns of the plug-in, as `facetta info` prints it.
#pragma once

#include <string>

namespace facetta_tool {

class EffectSession;

// The registration, the version word decoded, the parameters and the about
// text with its line-break markers as line breaks.
std::string InfoReport(EffectSession& session);

// "1.8.3 (major 1, minor 8, bug-fix 3)", and any bits the word holds beyond those.
std::string VersionText(uint32_t versionWord);

}  // namespace facetta_tool
