/*
 * Turns paths into device and inode pairs that can key a hash table.
 */
#include "util/same_file.h"

#include <sys/stat.h>

#include <functional>

namespace facetta::util {

std::size_t FileIdentityHash::operator()(const FileIdentity& identity) const {
  return std::hash<uint64_t>()(static_cast<uint64_t>(identity.inode) * 0x9E3779B97F4A7C15ull ^
                               static_cast<uint64_t>(identity.device));
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link gives its target's identity and a dangling one nullopt.
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace facetta::util
