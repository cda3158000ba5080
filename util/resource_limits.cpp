#include "util/resource_limits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace facetta::util {

namespace {

// Above this many a run never comes near the limit, and counting the open
// descriptors one by one would take longer than it is worth.
constexpr rlim_t kLargestCounted = 1 << 16;

}  // namespace

std::optional<rlim_t> SoftLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return limit.rlim_cur;
}

bool IsOutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

std::string DescriptorLimitNote(int error) {
  if (error == ENFILE) return " (the system's table of open files is full)";
  if (error != EMFILE) return "";
  const std::optional<rlim_t> limit = SoftLimit(RLIMIT_NOFILE);
  if (!limit) return "";
  return " (open files are limited to " + std::to_string(*limit) + " by ulimit -n)";
}

std::string FileSizeLimitNote() {
  const std::optional<rlim_t> limit = SoftLimit(RLIMIT_FSIZE);
  if (!limit) return "";
  // ulimit -f counts in blocks of 1024 bytes.
  return " (the file size is limited to " + std::to_string(*limit / 1024) + " KiB by ulimit -f)";
}

bool ReachesFileSizeLimit(const std::string& path) {
  const std::optional<rlim_t> limit = SoftLimit(RLIMIT_FSIZE);
  struct stat status {};
  return limit && stat(path.c_str(), &status) == 0 && static_cast<rlim_t>(status.st_size) >= *limit;
}

std::string LimitNoteOf(int error) {
  if (error == EFBIG) return FileSizeLimitNote();
  return DescriptorLimitNote(error);
}

int DescriptorErrorNamedIn(const std::string& text) {
  for (const int error : {EMFILE, ENFILE}) {
    if (text.find(std::strerror(error)) != std::string::npos) return error;
  }
  return 0;
}

std::optional<int> DescriptorsLeft() {
  const std::optional<rlim_t> limit = SoftLimit(RLIMIT_NOFILE);
  if (!limit || *limit > kLargestCounted) return std::nullopt;
  // Asked of each number in turn: listing /proc/self/fd would itself take
  // one, and there may be none.
  int left = 0;
  for (int descriptor = 0; descriptor < static_cast<int>(*limit); ++descriptor) {
    if (fcntl(descriptor, F_GETFD) < 0 && errno == EBADF) ++left;
  }
  return left;
}

}  // namespace facetta::util
