// A test's files: a folder of its own, removed with everything in it, and
// bytes put into a file whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace facetta::test {

// A fresh folder, removed with everything in it at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // Names of the entries, sorted: what a failed write must not add to.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path_;
};

// The name of frame `frame` of a sequence as patterns of four digits give
// it: "out.0005.png".
std::string FrameFileName(const std::string& stem, int frame, const std::string& extension = "png");

// Writes `bytes` as the whole of the file at `path`; throws when it cannot.
void PutFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace facetta::test
