#include "tool/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tool/tool_error.h"

namespace facetta_tool {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void RefuseWrite(const std::string& path, const std::string& what, int error) {
  throw ToolError(ExitCode::kWriteFailed, path + ": " + what + ": " + std::strerror(error));
}

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? "." : folder.string();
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
  const fs::path name = fs::path(path).filename();
  const std::string extension = name.extension().string();
  // Hidden, and ending in the real extension for anything that reads the name.
  std::string hidden = ".";
  hidden += name.string();
  hidden += ".XXXXXX";
  hidden += extension;
  const std::string pattern = (fs::path(FolderOf(path)) / hidden).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  descriptor_ = mkstemps(buffer.data(), static_cast<int>(extension.size()));
  if (descriptor_ < 0) RefuseWrite(path, "cannot create a file in " + FolderOf(path), errno);
  temporaryPath_ = buffer.data();
}

AtomicFile::~AtomicFile() {
  if (descriptor_ >= 0) close(descriptor_);
  if (!committed_) unlink(temporaryPath_.c_str());
}

void AtomicFile::Commit() {
  // mkstemp makes the file 0600; the output is an ordinary new file.
  if (fchmod(descriptor_, 0666 & ~ProcessUmask()) != 0)
    RefuseWrite(path_, "cannot set mode", errno);
  if (fsync(descriptor_) != 0) RefuseWrite(path_, "cannot flush to disk", errno);
  if (rename(temporaryPath_.c_str(), path_.c_str()) != 0) RefuseWrite(path_, "cannot write", errno);
  committed_ = true;
  // The rename itself reaches the disk with the folder; a failure here loses
  // nothing that was there before, so it is not reported.
  const int folder = open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}

}  // namespace facetta_tool
