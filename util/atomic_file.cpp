#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "util/resource_limits.h"
#include "util/run_stamp.h"

namespace facetta::util {

namespace {

namespace fs = std::filesystem;

// Where pathconf cannot tell, the longest name of every common file system.
constexpr long kUsualLongestName = 255;
// Names taken already come only from runs elsewhere that share this run's
// stamp; a few more serials get past them.
constexpr int kNameAttempts = 64;

std::atomic<uint64_t> nextSerial{0};

[[noreturn]] void RefuseWrite(const std::string& path, const std::string& what, int error) {
  throw AtomicFileError(path + ": " + what + ": " + std::strerror(error) + LimitNoteOf(error));
}

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? "." : folder.string();
}

std::size_t LongestName(const std::string& folder) {
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  return static_cast<std::size_t>(longest > 0 ? longest : kUsualLongestName);
}

}  // namespace

mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:"))
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
  const std::string folder = FolderOf(path);
  const std::string name = fs::path(path).filename().string();
  const std::size_t longestName = LongestName(folder);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporaryPath_ =
        (fs::path(folder) / TemporaryName(name, CurrentRun(), nextSerial++, longestName)).string();
    // Named for removal before it exists, so that no signal finds it unnamed.
    removedAtSignal_.Hold(temporaryPath_);
    descriptor_ = open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor_ >= 0) return;
    if (errno != EEXIST) break;
  }
  const int error = errno;
  removedAtSignal_.Release();
  RefuseWrite(path, "cannot create a file in " + folder, error);
}

AtomicFile::~AtomicFile() {
  if (descriptor_ >= 0) close(descriptor_);
  if (!committed_) unlink(temporaryPath_.c_str());
}

void AtomicFile::Commit() {
  // The temporary file is made 0600; the output is an ordinary new file.
  if (fchmod(descriptor_, 0666 & ~ProcessUmask()) != 0)
    RefuseWrite(path_, "cannot set mode", errno);
  if (fsync(descriptor_) != 0) RefuseWrite(path_, "cannot flush to disk", errno);
  if (rename(temporaryPath_.c_str(), path_.c_str()) != 0) RefuseWrite(path_, "cannot write", errno);
  committed_ = true;
  removedAtSignal_.Release();
  // The rename itself reaches the disk with the folder; a failure here loses
  // nothing that was there before, so it is not reported.
  const int folder = open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}

int RemoveLeftoverTemporaryFiles(const std::string& path) {
  if (!RunsCanBeTold()) return 0;
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator entry(FolderOf(path), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::optional<RunStamp> stamp = StampOfTemporaryName(entry->path().filename().string());
    if (!stamp || !RunIsOver(*stamp)) continue;
    // Only what this user's runs make: a regular file of this user's.
    struct stat status {};
    const std::string leftover = entry->path().string();
    if (lstat(leftover.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != geteuid()) {
      continue;
    }
    if (unlink(leftover.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace facetta::util
