// TIFF and EXR files cut short, scrambled, or declaring sizes their bytes do
// not hold: the tool answers each with one short line naming the file and
// the input file's exit code, writes nothing and leaves the input as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/support/process_limit.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/tool_run.h"

namespace facetta_test {
namespace {

constexpr int kInputError = 3;
constexpr int kOutOfMemoryError = 5;
// Enough for the library's own message, short enough to read at a glance.
constexpr std::size_t kLongestLine = 400;

template <typename T>
void Put(std::string& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

template <typename T>
T Get(const std::string& bytes, std::size_t at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// A little-endian TIFF with its ImageWidth and ImageLength tags rewritten.
std::string WithTiffSize(std::string tiff, uint32_t width, uint32_t height) {
  const auto directory = Get<uint32_t>(tiff, 4);
  const auto entries = Get<uint16_t>(tiff, directory);
  for (uint16_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + 12 * std::size_t{i};
    const auto tag = Get<uint16_t>(tiff, entry);
    if (tag != 256 && tag != 257) continue;
    const uint32_t value = tag == 256 ? width : height;
    if (Get<uint16_t>(tiff, entry + 2) == 3) {  // SHORT
      Put(tiff, entry + 8, static_cast<uint16_t>(value));
    } else {
      Put(tiff, entry + 8, value);
    }
  }
  return tiff;
}

// An EXR whose data and display windows are rewritten to (0, 0)-(right, bottom).
std::string WithExrWindow(std::string exr, int32_t right, int32_t bottom) {
  for (const std::string name : {"dataWindow", "displayWindow"}) {
    const std::string attribute = name + '\0' + "box2i" + '\0';
    const std::size_t at = exr.find(attribute);
    if (at == std::string::npos) continue;
    const std::size_t box = at + attribute.size() + 4;  // past the size word
    Put(exr, box, int32_t{0});
    Put(exr, box + 4, int32_t{0});
    Put(exr, box + 8, right);
    Put(exr, box + 12, bottom);
  }
  return exr;
}

std::string Scrambled(std::string bytes, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) bytes[i] ^= 0x5A;
  return bytes;
}

TEST(ToolBadFiles, OneShortLineAndNothingWritten) {
  ScratchFolder originals;
  WriteChannels(originals / "valid.tif", PatternChannels(48, 40, 4));
  WriteChannels(originals / "valid.exr", PatternChannels(48, 40, 4));
  const std::string tiff = FileBytes(originals / "valid.tif");
  const std::string exr = FileBytes(originals / "valid.exr");

  const struct {
    const char* label;
    std::string name;
    std::string bytes;
    // Run with little memory: sizes within the plug-in's limits whose
    // pixels the file does not hold must not need them all.
    bool littleMemory = false;
  } rows[] = {
      {"TIFF cut in half", "cut.tif", tiff.substr(0, tiff.size() / 2)},
      {"TIFF with only its header", "header.tif", tiff.substr(0, 8)},
      {"TIFF with a scrambled directory", "scrambled.tif",
       Scrambled(tiff, Get<uint32_t>(tiff, 4), 64)},
      {"TIFF declaring 40000 x 40000", "wide.tif", WithTiffSize(tiff, 40000, 40000)},
      {"TIFF declaring 0 x 40", "empty.tif", WithTiffSize(tiff, 0, 40)},
      // A complaint for each missing strip, which must not all reach the user.
      {"TIFF declaring 3000 x 3000", "tall.tif", WithTiffSize(tiff, 3000, 3000)},
      {"TIFF declaring 30000 x 30000", "large.tif", WithTiffSize(tiff, 30000, 30000), true},
      {"EXR cut in half", "cut.exr", exr.substr(0, exr.size() / 2)},
      {"EXR with a scrambled header", "scrambled.exr", Scrambled(exr, 8, 64)},
      {"EXR declaring 40000 x 40000", "wide.exr", WithExrWindow(exr, 39999, 39999)},
      {"EXR declaring no pixels", "empty.exr", WithExrWindow(exr, -1, -1)},
      {"EXR declaring 30000 x 30000", "large.exr", WithExrWindow(exr, 29999, 29999), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The address sanitizer reserves terabytes of address space for itself.
    if (row.littleMemory && kAddressSanitizer) continue;
    ScratchFolder folder;
    WriteBytes(folder / row.name, row.bytes);
    const std::vector<std::string> before = folder.Entries();

    ToolRun run;
    if (row.littleMemory) {
      const ProcessLimit limit(RLIMIT_AS, rlim_t{1536} << 20);
      run = RunTool({"render", row.name, "out.png"}, folder.path());
    } else {
      run = RunTool({"render", row.name, "out.png"}, folder.path());
    }
    // Short of memory the tool may give up before it finds the file corrupt.
    if (row.littleMemory) {
      EXPECT_TRUE(run.exitCode == kInputError || run.exitCode == kOutOfMemoryError) << run.exitCode;
    } else {
      EXPECT_EQ(run.exitCode, kInputError) << run.err.substr(0, kLongestLine);
    }
    ASSERT_EQ(run.errLines().size(), 1u) << run.err.substr(0, kLongestLine);
    EXPECT_EQ(run.err.rfind("facetta: " + row.name + ": ", 0), 0u)
        << run.err.substr(0, kLongestLine);
    EXPECT_LE(run.err.size(), kLongestLine) << run.err.substr(0, kLongestLine) << "...";
    EXPECT_EQ(folder.Entries(), before);
    EXPECT_EQ(FileBytes(folder / row.name), row.bytes);
  }
}

}  // namespace
}  // namespace facetta_test
