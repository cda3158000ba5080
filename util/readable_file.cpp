/*
 * Checks a path by stat, then file type, then access, and returns the words for the first check
 * that fails. Since stat follows links, the type judged is the target's; the helpers use lstat
 * only to mention the link in the message.
 */
#include "util/readable_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace facetta::util {

namespace {

namespace fs = std::filesystem;

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// What a link leads to, for the message: "a link to /dev/zero, ...".
std::string LinkPrefix(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return "";
  std::error_code error;
  const fs::path target = fs::canonical(path, error);
  return error ? "a link to something that is " : "a link to " + target.string() + ", ";
}

std::string WhyMissing(const std::string& path, int error) {
  struct stat link {};
  // ENOENT from stat while lstat succeeds means the link exists but leads nowhere. The error is
  // passed in because lstat may overwrite errno.
  if (error == ENOENT && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code readError;
    // Resolving the whole path would fail on a missing target, so the link's own text is read,
    // which may be relative.
    const fs::path target = fs::read_symlink(path, readError);
    return "a symbolic link to " + (readError ? std::string("a file") : target.string()) +
           ", which does not exist";
  }
  switch (error) {
    case ENOENT:
      return "no such file";
    case ELOOP:
      return "a loop of symbolic links";
    case ENOTDIR:
      return "a part of the path is not a folder";
    default:
      return std::strerror(error);
  }
}

}  // namespace

std::optional<std::string> WhyNotReadable(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return WhyMissing(path, errno);
  if (S_ISDIR(status.st_mode)) return "is a folder, not an image";
  if (!S_ISREG(status.st_mode)) {
    // A link to /dev/zero gives "is a link to /dev/zero, a character device, not an image file";
    // without a link the prefix is empty.
    return "is " + LinkPrefix(path) + KindOf(status.st_mode) + ", not an image file";
  }
  if (access(path.c_str(), R_OK) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace facetta::util
