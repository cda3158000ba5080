// Which file a path names, by any spelling: links, "..", hard links.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace facetta::util {

// An existing file as the file system knows it, whatever path led there.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& identity) const;
};

// nullopt for a path that names no existing file.
std::optional<FileIdentity> IdentityOf(const std::string& path);

}  // namespace facetta::util
