// The one kind of failure image reading and writing reports: a single line
// naming the file, and what went wrong, by who can mend it. A program maps
// the kinds to its own codes (the tool's exit codes, the preview's messages).
#pragma once

#include <stdexcept>
#include <string>

namespace facetta::imageio {

enum class ImageErrorKind {
  // An input that is missing, unreadable, damaged, cut short or not supported.
  kInput,
  // An output that cannot be had: no format for its name, a type the format
  // does not hold, no folder.
  kOutput,
  // Memory for the pixels, or a descriptor to open a file with, could not be had.
  kOutOfMemory,
  // A write that failed on the way (a full disk, an I/O error): the job was
  // sound.
  kWriteFailed,
  // Abandoned because the run's stop token asked.
  kStopped,
  // The image library, which the file's format needs, could not be loaded.
  kUnavailable,
};

class ImageError : public std::runtime_error {
 public:
  ImageError(ImageErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  ImageErrorKind kind() const { return kind_; }

 private:
  ImageErrorKind kind_;
};

[[noreturn]] void RefuseInput(const std::string& name, const std::string& why);
[[noreturn]] void RefuseOutput(const std::string& name, const std::string& why);
// A write that failed while the run was going: the job is sound (its outputs
// were checked before it started), the disk or the stream failed it.
[[noreturn]] void FailWrite(const std::string& name, const std::string& why);
// A file that could not be opened for want of a descriptor (EMFILE, ENFILE):
// the process is short of resources, the file may well be sound.
[[noreturn]] void FailForDescriptors(const std::string& name, int error);
// Stops a frame being read or written once the process's stop token asks.
void StopIfInterrupted(const std::string& name);

// The library may stack a complaint per strip or scanline; the first says
// what is wrong, and the user gets one line.
std::string FirstComplaint(const std::string& text);

}  // namespace facetta::imageio
