/*
 * Gives a test a folder that lives as long as its object, and helpers that name and write the
 * files in it.
 */
#include "tests/support/scratch_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace facetta::test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "facetta-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so the pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string FrameFileName(const std::string& stem, int frame, const std::string& extension) {
  char number[16];
  // Four digits are a minimum: frame 12345 keeps all five.
  std::snprintf(number, sizeof number, "%04d", frame);
  return stem + "." + number + "." + extension;
}

void PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Flushing brings a late write error out here; a failed open ends here too.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace facetta::test
