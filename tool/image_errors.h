// The one-line failures of image reading and writing, and the image
// library's complaints cut down to what a line can hold.
#pragma once

#include <string>

namespace facetta_tool {

[[noreturn]] void RefuseInput(const std::string& name, const std::string& why);
[[noreturn]] void RefuseOutput(const std::string& name, const std::string& why);
// A write that failed while the run was going: the job is sound (its outputs
// were checked before it started), the disk or the stream failed it.
[[noreturn]] void FailWrite(const std::string& name, const std::string& why);
// Stops a frame being read or written when the run is interrupted.
void StopIfInterrupted(const std::string& name);

// The library may stack a complaint per strip or scanline; the first says
// what is wrong, and the user gets one line.
std::string FirstComplaint(const std::string& text);

}  // namespace facetta_tool
