#include "tool/same_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace facetta_tool {

bool SameFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  if (stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  // A file that does not exist yet is the other one only by its name.
  std::error_code firstError;
  std::error_code secondError;
  const auto canonicalFirst = std::filesystem::weakly_canonical(first, firstError);
  const auto canonicalSecond = std::filesystem::weakly_canonical(second, secondError);
  return !firstError && !secondError && canonicalFirst == canonicalSecond;
}

}  // namespace facetta_tool
