/*
 * Checks how a list of possible plug-in paths is built, printed and searched. AddCandidate keeps
 * the order of insertion and skips a path already listed, and FirstFile returns the earliest entry
 * that is a file on disk. Each test works in a scratch folder of its own process.
 */
#include "refhost/plugin_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace facetta::refhost {
namespace {

namespace fs = std::filesystem;

class PluginSearch : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. A folder left under the
    // same name is removed first.
    folder_ = fs::temp_directory_path() / ("refhost_plugin_search_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "lib");
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST_F(PluginSearch, CandidatesAreNormalAndListedOnce) {
  std::vector<fs::path> candidates;
  // The bin folder is not created, so the path has to be reduced without it existing.
  AddCandidate(candidates, folder_ / "bin" / ".." / "lib" / "Facetta.so");
  AddCandidate(candidates, folder_ / "lib" / "." / "Facetta.so");
  AddCandidate(candidates, folder_ / "Facetta.so");
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], folder_ / "lib" / "Facetta.so");
  EXPECT_EQ(PathList(candidates),
            (folder_ / "lib" / "Facetta.so").string() + ", " + (folder_ / "Facetta.so").string());
  EXPECT_EQ(PathList({}), "");
}

TEST_F(PluginSearch, FirstFileWinsAndAFolderIsNoFile) {
  fs::create_directories(folder_ / "Facetta.so");
  const std::vector<fs::path> candidates = {folder_ / "missing" / "Facetta.so",
                                            folder_ / "Facetta.so", folder_ / "lib" / "Facetta.so",
                                            folder_ / "late.so"};
  EXPECT_EQ(FirstFile(candidates), std::nullopt);
  // The temporary stream closes at the end of the statement, so the file is there for the next
  // search.
  std::ofstream(folder_ / "late.so") << "x";
  EXPECT_EQ(FirstFile(candidates), folder_ / "late.so");
  std::ofstream(folder_ / "lib" / "Facetta.so") << "x";
  EXPECT_EQ(FirstFile(candidates), folder_ / "lib" / "Facetta.so");
}

}  // namespace
}  // namespace facetta::refhost
