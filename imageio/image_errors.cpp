/*
 * Turns failures into ImageErrors whose message starts with the file's name and whose kind tells
 * the caller how to react. Reasons passed in by callers are folded to one line first.
 */
#include "imageio/image_errors.h"

#include <cstring>

#include "refhost/host_error.h"
#include "util/resource_limits.h"
#include "util/stop_token.h"

namespace facetta::imageio {

void RefuseInput(const std::string& name, const std::string& why) {
  throw ImageError(ImageErrorKind::kInput, name + ": " + refhost::OneLine(why));
}

void RefuseOutput(const std::string& name, const std::string& why) {
  throw ImageError(ImageErrorKind::kOutput, name + ": " + refhost::OneLine(why));
}

void FailWrite(const std::string& name, const std::string& why) {
  throw ImageError(ImageErrorKind::kWriteFailed, name + ": " + refhost::OneLine(why));
}

void FailForDescriptors(const std::string& name, int error) {
  throw ImageError(ImageErrorKind::kOutOfMemory, name + ": cannot open: " + std::strerror(error) +
                                                     util::DescriptorLimitNote(error));
}

// Returns at once unless a stop was requested, so loops can call it before each piece of work.
void StopIfInterrupted(const std::string& name) {
  if (util::ProcessStopToken().requested())
    throw ImageError(ImageErrorKind::kStopped, name + ": abandoned, interrupted");
}

// Without a newline, find gives npos and substr keeps the whole text; "a\nb" gives "a".
std::string FirstComplaint(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace facetta::imageio
