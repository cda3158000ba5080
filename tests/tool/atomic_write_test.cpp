// Outputs appear whole or not at all: a write that fails at its last step
// leaves the old file and no temporary one, and a new file gets the mode of
// any new file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "imageio/image_file.h"
#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

TEST(AtomicWrite, AFailureBeforeTheRenameKeepsTheOldFile) {
  ScratchFolder folder;
  const std::string path = folder / "out.png";
  WriteBytes(path, "the old output");
  std::string temporary;
  try {
    imageio::WriteImageFile(
        ImageOf(PatternChannels(8, 8, 4)), path, [&](const std::string& written) {
          temporary = written;
          // Complete, in the output's folder, with its extension.
          EXPECT_EQ(std::filesystem::path(written).parent_path(), folder.path());
          EXPECT_TRUE(written.ends_with(".png"));
          EXPECT_EQ(ReadChannels(written).values, PatternChannels(8, 8, 4).values);
          throw std::runtime_error("disk pulled out");
        });
    ADD_FAILURE() << "the failure did not come through";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "disk pulled out");
  }
  EXPECT_FALSE(temporary.empty());
  EXPECT_EQ(FileBytes(path), "the old output");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.png"});
}

TEST(AtomicWrite, ReplacedAndNewFilesGetTheUsualMode) {
  ScratchFolder folder;
  const std::string replaced = folder / "replaced.tif";
  WriteBytes(replaced, "old");
  chmod(replaced.c_str(), 0600);
  for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
    const mode_t previous = umask(mask);
    for (const std::string& path : {replaced, folder / "new.tif"}) {
      imageio::WriteImageFile(ImageOf(PatternChannels(4, 4, 4)), path);
      struct stat status {};
      ASSERT_EQ(stat(path.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << path;
      EXPECT_EQ(ReadChannels(path).values, PatternChannels(4, 4, 4).values);
    }
    umask(previous);
    std::filesystem::remove(folder / "new.tif");
  }
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"replaced.tif"});
}

}  // namespace
}  // namespace facetta::test
