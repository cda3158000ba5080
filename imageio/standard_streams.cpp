#include "imageio/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imageio/image_errors.h"
#include "imageio/png/png_info.h"
#include "util/resource_limits.h"
#include "util/stop_token.h"

namespace facetta::imageio {

namespace {

constexpr std::size_t kCopyBytes = std::size_t{1} << 20;

bool WriteAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

StandardInputCopy::StandardInputCopy() {
  std::string pattern = TemporaryFolder() + "/.facetta-stdin-XXXXXX";
  const int file = mkstemp(pattern.data());
  if (file < 0) {
    if (util::IsOutOfDescriptors(errno)) FailForDescriptors(kStandardInputName, errno);
    RefuseInput(kStandardInputName,
                std::string("cannot make a temporary file: ") + std::strerror(errno));
  }
  path_ = pattern;
  // A constructor that throws runs no destructor: the copy goes with the
  // failure, whatever it is (a refusal, a stop).
  try {
    Copy(file);
  } catch (...) {
    unlink(path_.c_str());
    path_.clear();
    throw;
  }
}

void StandardInputCopy::Copy(int file) {
  std::vector<char> buffer(kCopyBytes);
  std::size_t total = 0;
  for (;;) {
    if (util::ProcessStopToken().requested()) close(file);
    StopIfInterrupted(kStandardInputName);
    const ssize_t count = read(STDIN_FILENO, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      close(file);
      RefuseInput(kStandardInputName, std::strerror(error));
    }
    if (count == 0) break;
    if (!WriteAll(file, buffer.data(), static_cast<std::size_t>(count))) {
      const int error = errno;
      close(file);
      // The copy is the run's own file: a limit it meets is no fault of the input.
      if (const std::string note = util::LimitNoteOf(error); !note.empty()) {
        FailWrite(kStandardInputName,
                  std::string("cannot keep a copy: ") + std::strerror(error) + note);
      }
      RefuseInput(kStandardInputName, std::string("cannot keep a copy: ") + std::strerror(error));
    }
    total += static_cast<std::size_t>(count);
  }
  close(file);
  if (total == 0) RefuseInput(kStandardInputName, "empty: no image came in");
  // A stream of images would be read as its first alone.
  if (const int images = png::PngImagesInStream(path_); images > 1) {
    RefuseInput(kStandardInputName,
                "holds " + std::to_string(images) +
                    " PNG images one after another (a stream such as ffmpeg's -f image2pipe "
                    "writes), and the tool reads one image from standard input; write them to "
                    "files (such as frame.%04d.png) and render that pattern, or apply the effect "
                    "in ffmpeg with -vf frei0r=facetta");
  }
}

StandardInputCopy::~StandardInputCopy() {
  if (!path_.empty()) unlink(path_.c_str());
}

void CopyToStandardOutput(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) FailWrite(kStandardOutputName, std::strerror(errno) + util::LimitNoteOf(errno));
  std::vector<char> buffer(kCopyBytes);
  for (;;) {
    const ssize_t count = read(file, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      const int error = count < 0 ? errno : 0;
      close(file);
      if (error != 0)
        FailWrite(kStandardOutputName, std::strerror(error) + util::LimitNoteOf(error));
      return;
    }
    if (!WriteAll(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(count))) {
      const int error = errno;
      close(file);
      FailWrite(kStandardOutputName, std::strerror(error) + util::LimitNoteOf(error));
    }
  }
}

}  // namespace facetta::imageio
