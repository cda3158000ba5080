// Outputs that cannot be written: a read-only folder, a disk that fills up
// halfway through the file (a file-size limit is in tool_limits_test). The
// tool answers with one line naming the output and the exit code of a failed
// write; the old output, the input and the folder stay as they were.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

// The job was sound; the disk failed it.
constexpr int kWriteFailed = 6;
constexpr char kOldOutput[] = "the output of an earlier run";

// A small tmpfs over a folder of its own; mounting needs root.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& at, const std::string& size) : at_(at) {
    std::filesystem::create_directory(at_);
    mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount(at_.c_str());
  }
  bool mounted() const { return mounted_; }
  bool MakeReadOnly() {
    return mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

// Noise does not compress: its file is far larger than the small disk.
Channels Noise() {
  Channels noise{256, 256, 4, std::vector<uint8_t>(256 * 256 * 4)};
  uint32_t state = 12345;
  for (uint8_t& value : noise.values) {
    state = state * 1664525u + 1013904223u;
    value = static_cast<uint8_t>(state >> 24);
  }
  return noise;
}

enum class Failure { kReadOnlyFolder, kDiskFull };

TEST(ToolFailingDisk, OneLineAndTheOldOutputKept) {
  const struct {
    const char* label;
    Failure failure;
  } rows[] = {
      {"read-only folder", Failure::kReadOnlyFolder},
      {"disk full halfway", Failure::kDiskFull},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    WriteChannels(folder / "in.png", Noise());
    const std::string input = FileBytes(folder / "in.png");
    const std::filesystem::path outFolder = folder.path() / "out";
    SmallDisk disk(outFolder, "64k");
    if (!disk.mounted()) {
      // Without root the permission bits still refuse a write.
      if (row.failure == Failure::kDiskFull || geteuid() == 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
      }
    }
    WriteBytes((outFolder / "out.png").string(), kOldOutput);
    if (row.failure == Failure::kReadOnlyFolder) {
      ASSERT_TRUE(disk.mounted() ? disk.MakeReadOnly() : chmod(outFolder.c_str(), 0555) == 0);
    }
    const auto entries = [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(outFolder)) {
        names.push_back(entry.path().filename().string());
      }
      return names;
    };

    const ToolRun run = RunTool({"render", "in.png", "out/out.png"}, folder.path());
    EXPECT_EQ(run.exitCode, kWriteFailed) << run.err;
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("facetta: out/out.png: ", 0), 0u) << run.err;
    EXPECT_EQ(entries(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(FileBytes((outFolder / "out.png").string()), kOldOutput);
    EXPECT_EQ(FileBytes(folder / "in.png"), input);
    if (!disk.mounted()) chmod(outFolder.c_str(), 0755);
  }
}

}  // namespace
}  // namespace facetta::test
