// Bad files given to the tool: missing, of the wrong kind, ones that would
// block for ever when opened, cut short, scrambled, or declaring sizes their
// bytes do not hold, and outputs it must not write. The tool answers each with
// one short line naming the file as given and the exit code of its kind,
// writes nothing and leaves the input as it was; a frame whose data runs short
// fails as damaged, not for the memory its header asks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>

#include "tests/support/png_bytes.h"
#include "tests/support/process_limit.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

constexpr int kUsageError = 2;
constexpr int kInputError = 3;
constexpr int kOutputError = 4;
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

// A PNG whose header chunk declares another size, its checksum made anew.
std::string WithPngSize(const std::string& png, uint32_t width, uint32_t height) {
  std::vector<PngChunk> chunks = PngChunksOf(png);
  chunks.front().data.replace(0, 8, PngNumber(width) + PngNumber(height));
  return PngOf(chunks);
}

// An 8-bit RGBA PNG declaring width x height with `stream` as its pixel data.
std::string RgbaPng(uint32_t width, uint32_t height, const std::string& stream) {
  const std::string header =
      PngNumber(width) + PngNumber(height) + std::string("\x08\x06\0\0\0", 5);
  return PngOf({{"IHDR", header}, {"IDAT", stream}, {"IEND", ""}});
}

// One whose pixel data ends, whole as a stream, after `rows` rows of zeros.
std::string PngEndingAfter(uint32_t width, uint32_t height, std::size_t rows) {
  return RgbaPng(width, height, Deflated(std::string(rows * (1 + std::size_t{4} * width), '\0')));
}

// An empty IDAT and the IEND chunk: a well-formed file with no pixels in it.
const std::string kPngEnd{"\0\0\0\0IDAT\x35\xaf\x06\x1e\0\0\0\0IEND\xae\x42\x60\x82", 24};

std::string Scrambled(std::string bytes, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) bytes[i] ^= 0x5A;
  return bytes;
}

TEST(ToolBadFiles, OneShortLineNamingTheFileAndNothingWritten) {
  ScratchFolder originals;
  WriteChannels(originals / "valid.png", PatternChannels(32, 32, 4));
  WriteChannels(originals / "base.tif", PatternChannels(48, 40, 4));
  WriteChannels(originals / "base.exr", PatternChannels(48, 40, 4));
  WriteChannels(originals / "base.png", PatternChannels(48, 40, 4));
  const std::string valid = FileBytes(originals / "valid.png");
  const std::string tiff = FileBytes(originals / "base.tif");
  const std::string exr = FileBytes(originals / "base.exr");
  const std::string png = FileBytes(originals / "base.png");

  struct Row {
    std::string label;
    std::string in;
    std::string out;
    int exitCode;
    std::string named;      // the file the line must name
    std::string says = "";  // what the line must say of it, where it matters
    // The bytes of an input that a row brings as its own; the other inputs
    // are in every row's folder.
    std::optional<std::string> bytes = std::nullopt;
    // Run with little memory: sizes within the plug-in's limits whose
    // pixels the file does not hold must not need them all.
    bool littleMemory = false;
  };
  const auto damaged = [](std::string label, std::string name, std::string bytes,
                          bool littleMemory = false) {
    return Row{.label = std::move(label),
               .in = name,
               .out = "out.png",
               .exitCode = kInputError,
               .named = name,
               .bytes = std::move(bytes),
               .littleMemory = littleMemory};
  };
  const Row rows[] = {
      {"missing input", "missing.png", "out.png", kInputError, "missing.png"},
      {"not an image", "garbage.png", "out.png", kInputError, "garbage.png"},
      {"truncated image", "truncated.png", "out.png", kInputError, "truncated.png"},
      {"zero-size image", "empty.pgm", "out.png", kInputError, "empty.pgm"},
      {"beyond the 16-bit limit", "wide.pgm", "out.png", kInputError, "wide.pgm"},
      {"a folder as input", "folder", "out.png", kInputError, "folder"},
      {"unknown extension", "valid.png", "out.xyz", kOutputError, "out.xyz"},
      {"no extension", "valid.png", "out", kOutputError, "out"},
      // Formats that write no file, and would print to the terminal.
      {"a null output", "valid.png", "out.null", kOutputError, "out.null"},
      {"a terminal output", "valid.png", "out.term", kOutputError, "out.term"},
      {"missing output folder", "valid.png", "nowhere/out.png", kOutputError, "nowhere/out.png"},
      {"a folder as output", "valid.png", "shelf.png", kOutputError, "shelf.png"},
      {"the input by another path", "valid.png", "./folder/../valid.png", kOutputError,
       "./folder/../valid.png"},
      {"the input by a hard link", "valid.png", "linked.png", kOutputError, "linked.png"},
      {"a pattern into a file", "f.####.png", "out.png", kUsageError, "out.png"},
      {"a bad pattern", "f.##.#.png", "g.##.#.png", kUsageError, "f.##.#.png"},
      // Opened, each would block for ever, or feed the format probe without end.
      {"a FIFO", "fifo.png", "out.png", kInputError, "fifo.png", "is a FIFO, not an image file"},
      {"a link to /dev/zero", "zero.png", "out.png", kInputError, "zero.png",
       "is a link to /dev/zero, a character device, not an image file"},
      {"a link to /dev/urandom", "urandom.exr", "out.png", kInputError, "urandom.exr",
       "is a link to /dev/urandom, a character device, not an image file"},
      {"a name in the null format", "made-up.null", "out.png", kInputError, "made-up.null",
       "the extension names the image library's null format, which reads no file"},
      {"a loop of links", "loop.png", "out.png", kInputError, "loop.png",
       "a loop of symbolic links"},
      {"a link to nothing", "dangling.png", "out.png", kInputError, "dangling.png",
       "a symbolic link to gone.png, which does not exist"},
      damaged("TIFF cut in half", "cut.tif", tiff.substr(0, tiff.size() / 2)),
      damaged("TIFF with only its header", "header.tif", tiff.substr(0, 8)),
      damaged("TIFF with a scrambled directory", "scrambled.tif",
              Scrambled(tiff, Get<uint32_t>(tiff, 4), 64)),
      damaged("TIFF declaring 40000 x 40000", "wide.tif", WithTiffSize(tiff, 40000, 40000)),
      damaged("TIFF declaring 0 x 40", "empty.tif", WithTiffSize(tiff, 0, 40)),
      // A complaint for each missing strip, which must not all reach the user.
      damaged("TIFF declaring 3000 x 3000", "tall.tif", WithTiffSize(tiff, 3000, 3000)),
      damaged("TIFF declaring 30000 x 30000", "large.tif", WithTiffSize(tiff, 30000, 30000), true),
      damaged("EXR cut in half", "cut.exr", exr.substr(0, exr.size() / 2)),
      damaged("EXR with a scrambled header", "scrambled.exr", Scrambled(exr, 8, 64)),
      damaged("EXR declaring 40000 x 40000", "wide.exr", WithExrWindow(exr, 39999, 39999)),
      damaged("EXR declaring no pixels", "empty.exr", WithExrWindow(exr, -1, -1)),
      damaged("EXR declaring 30000 x 30000", "large.exr", WithExrWindow(exr, 29999, 29999), true),
      // 69 bytes: the header and no pixel data.
      damaged("PNG declaring 30000 x 30000", "large.png",
              WithPngSize(png.substr(0, 33), 30000, 30000) + kPngEnd, true),
      // Its first strips are whole: the frame there is no room for must not
      // hide that the file is cut short.
      damaged("PNG declaring 30000 x 30000 with 300 rows", "short.png",
              PngEndingAfter(30000, 30000, 300), true),
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The address sanitizer reserves terabytes of address space for itself.
    if (row.littleMemory && kAddressSanitizer) continue;
    ScratchFolder folder;
    WriteBytes(folder / "valid.png", valid);
    WriteBytes(folder / "garbage.png", "these bytes are no image at all");
    WriteBytes(folder / "truncated.png", valid.substr(0, valid.size() / 2));
    WriteBytes(folder / "empty.pgm", "P5\n0 0\n255\n");
    // Only the header: the size is refused before any pixel is read.
    WriteBytes(folder / "wide.pgm", "P5\n32768 1\n255\n");
    std::filesystem::create_directory(folder.path() / "folder");
    std::filesystem::create_directory(folder.path() / "shelf.png");
    ASSERT_EQ(link((folder / "valid.png").c_str(), (folder / "linked.png").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "fifo.png").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", folder.path() / "zero.png");
    std::filesystem::create_symlink("/dev/urandom", folder.path() / "urandom.exr");
    WriteBytes(folder / "made-up.null", valid);
    std::filesystem::create_symlink("loop.png", folder.path() / "loop.png");
    std::filesystem::create_symlink("gone.png", folder.path() / "dangling.png");
    if (row.bytes) {
      ASSERT_FALSE(
          std::filesystem::exists(std::filesystem::symlink_status(folder.path() / row.in)));
      WriteBytes(folder / row.in, *row.bytes);
    }
    const std::vector<std::string> before = folder.Entries();

    ToolRunOptions options;
    // Far beyond what any of these runs takes; only a hang reaches it.
    options.timeLimit = std::chrono::seconds(60);
    ToolRun run;
    if (row.littleMemory) {
      // The frame is refused for its data, not for the memory it would take.
      const ProcessLimit limit(RLIMIT_AS, rlim_t{1536} << 20);
      run = RunTool({"render", row.in, row.out, "--memory", "1T"}, folder.path(), options);
    } else {
      run = RunTool({"render", row.in, row.out}, folder.path(), options);
    }
    const std::string shown = run.err.substr(0, kLongestLine);
    EXPECT_EQ(run.exitCode, row.exitCode) << shown;
    ASSERT_EQ(run.errLines().size(), 1u) << shown;
    EXPECT_EQ(run.err.rfind("facetta: " + row.named + ": ", 0), 0u) << shown;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << shown;
    EXPECT_LE(run.err.size(), kLongestLine) << shown << "...";
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder.Entries(), before);
    EXPECT_EQ(FileBytes(folder / "valid.png"), valid);
    if (row.bytes) {
      EXPECT_EQ(FileBytes(folder / row.in), *row.bytes);
    }
  }
}

// One pixel short of the width refused above.
TEST(ToolBadFiles, TheLargestImageThePluginTakesRenders) {
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(32767, 1, 4));
  const ToolRun run = RunTool({"render", "in.png", "out.png"}, folder.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadChannels(folder / "out.png").width, 32767);
}

// Every format the README lists, written by oiiotool and cut at 10, 50, 90
// and 99% of its bytes: a frame that lost pixels fails with the input's exit
// code and one line naming the file (not "corrupt image ()"); a cut that
// took only trailing metadata may render, but then exactly as the whole file.
TEST(ToolBadFiles, CutFilesFailOrLoseNoPixel) {
  struct Cut {
    std::string name;
    ToolRun run;
    std::vector<uint8_t> pixels;  // of the output, when there is one
    std::vector<std::string> entries;
  };
  struct Format {
    std::vector<uint8_t> wholePixels;
    std::vector<Cut> cuts;
    std::string failure;  // why the whole file did not render
  };
  ScratchFolder originals;
  WriteChannels(originals / "base.png", PatternChannels(96, 80, 4));
  const std::vector<std::string> extensions{".png", ".jpg", ".tif", ".exr",
                                            ".tga", ".dpx", ".ppm", ".bmp"};
  // Each run of the tool costs a third of a second of library loading, so
  // the formats run side by side.
  std::vector<std::future<Format>> formats;
  for (const std::string& extension : extensions) {
    formats.push_back(std::async(std::launch::async, [&originals, extension] {
      Format format;
      const std::string whole = "whole" + extension;
      std::vector<std::string> make{"oiiotool", "base.png"};
      if (extension == ".jpg" || extension == ".ppm") make.insert(make.end(), {"--ch", "R,G,B"});
      make.insert(make.end(), {"-o", whole});
      if (const ToolRun made = RunProgram(make, originals.path()); made.exitCode != 0) {
        format.failure = "oiiotool exited " + std::to_string(made.exitCode) + ": " + made.err;
        return format;
      }
      const std::string wholeOut = "whole-out" + extension + ".png";
      if (const ToolRun run = RunTool({"render", whole, wholeOut}, originals.path());
          run.exitCode != 0) {
        format.failure = "facetta exited " + std::to_string(run.exitCode) + ": " + run.err;
        return format;
      }
      format.wholePixels = ReadChannels(originals / wholeOut).values;
      const std::string bytes = FileBytes(originals / whole);
      for (const int percent : {10, 50, 90, 99}) {
        Cut cut;
        cut.name = "cut" + std::to_string(percent) + extension;
        ScratchFolder folder;
        WriteBytes(folder / cut.name, bytes.substr(0, bytes.size() * percent / 100));
        cut.run = RunTool({"render", cut.name, "out.png"}, folder.path());
        if (cut.run.exitCode == 0) cut.pixels = ReadChannels(folder / "out.png").values;
        cut.entries = folder.Entries();
        format.cuts.push_back(std::move(cut));
      }
      return format;
    }));
  }
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    SCOPED_TRACE(extensions[i]);
    const Format format = formats[i].get();
    ASSERT_FALSE(format.wholePixels.empty()) << "the whole file did not render: " << format.failure;
    ASSERT_EQ(format.cuts.size(), 4u);
    for (const Cut& cut : format.cuts) {
      SCOPED_TRACE(cut.name);
      if (cut.run.exitCode == 0) {
        EXPECT_TRUE(cut.pixels == format.wholePixels);
        continue;
      }
      EXPECT_EQ(cut.run.exitCode, kInputError) << cut.run.err;
      ASSERT_EQ(cut.run.errLines().size(), 1u) << cut.run.err;
      EXPECT_EQ(cut.run.err.rfind("facetta: " + cut.name + ": ", 0), 0u) << cut.run.err;
      EXPECT_EQ(cut.run.err.find("()"), std::string::npos) << cut.run.err;
      EXPECT_EQ(cut.entries, std::vector<std::string>{cut.name});
    }
  }
}

// Pixel data damaged inside: a JPEG's entropy-coded segments, which its
// decoder reports only as a warning while it goes on filling the frame; a
// PNG's stream, chunks and row filters, which the tool decodes itself and
// names in its line.
TEST(ToolBadFiles, DamagedPixelDataFails) {
  ScratchFolder originals;
  WriteChannels(originals / "base.png", PatternChannels(96, 80, 3));
  ASSERT_EQ(RunProgram({"oiiotool", "base.png", "-o", "base.jpg"}, originals.path()).exitCode, 0);
  const std::string jpeg = FileBytes(originals / "base.jpg");
  const std::string endOfImage = "\xFF\xD9";
  const std::string restartMarker = "\xFF\xD3";

  ASSERT_EQ(
      RunProgram({"convert", "-seed", "7", "-size", "61x47", "plasma:fractal", "PNG32:in.png"},
                 originals.path())
          .exitCode,
      0);
  const std::vector<PngChunk> chunks = PngChunksOf(FileBytes(originals / "in.png"));
  const std::size_t stride = 1 + 4 * 61;
  const std::string stream = IdatStream(chunks);
  const std::string rows = Inflated(stream, stride * 47);
  const auto withStream = [&chunks](const std::string& replaced) {
    return PngOf(WithIdatStream(chunks, replaced, 1000));
  };
  const auto withRows = [&withStream](const std::string& replaced) {
    return withStream(Deflated(replaced));
  };
  std::string badFilter = rows;
  badFilter[stride * 20] = '\x07';
  std::string badChecksum = stream;
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);
  std::string badCrc = withStream(stream);
  const std::size_t idat = badCrc.find("IDAT");
  badCrc[idat + 4 + 1000] = static_cast<char>(badCrc[idat + 4 + 1000] ^ 1);
  // 300 rows of 30000 pixels, read in strips of 69 rows: damage in a later
  // strip names that strip's rows.
  const std::size_t wideStride = 1 + 4 * 30000;
  std::string wideRows(300 * wideStride, '\0');
  wideRows[150 * wideStride] = '\x07';
  std::string wideChecksum = Deflated(std::string(300 * wideStride, '\0'));
  wideChecksum.back() = static_cast<char>(wideChecksum.back() ^ 1);

  const struct {
    const char* label;
    std::string name;
    std::string bytes;
    std::string says;  // in the line, after the name
  } cases[] = {
      {"JPEG scan cut and closed", "damaged.jpg", jpeg.substr(0, jpeg.size() / 2) + endOfImage, ""},
      {"a stray restart marker in a JPEG scan", "damaged.jpg",
       jpeg.substr(0, jpeg.size() * 2 / 3) + restartMarker + jpeg.substr(jpeg.size() * 2 / 3 + 2),
       ""},
      {"a PNG row with filter type 7", "damaged.png", withRows(badFilter),
       "corrupt or cut short: rows 0 to 46 of 47 cannot be read (row 20 has the unknown filter "
       "type 7)"},
      {"a PNG stream's checksum wrong", "damaged.png", withStream(badChecksum),
       "the pixel data's checksum is wrong"},
      {"a PNG's IDAT chunk with a wrong CRC", "damaged.png", badCrc,
       "an IDAT chunk's CRC is wrong"},
      {"a PNG stream ending after 30 rows", "damaged.png", withRows(rows.substr(0, stride * 30)),
       "the compressed pixel data ends at row 30"},
      {"a PNG stream cut", "damaged.png", withStream(stream.substr(0, stream.size() / 2)),
       "the pixel data ends early"},
      {"a PNG stream's blocks scrambled", "damaged.png",
       withStream(stream.substr(0, 40) + std::string(64, '\xff') + stream.substr(104)),
       "the compressed pixel data is damaged"},
      {"a wide PNG row with filter type 7 in its third strip", "damaged.png",
       RgbaPng(30000, 300, Deflated(wideRows)),
       "rows 138 to 206 of 300 cannot be read (row 150 has the unknown filter type 7)"},
      {"a wide PNG stream ending in its second strip", "damaged.png",
       PngEndingAfter(30000, 300, 100),
       "rows 69 to 137 of 300 cannot be read (the compressed pixel data ends at row 100)"},
      {"a wide PNG stream's checksum wrong", "damaged.png", RgbaPng(30000, 300, wideChecksum),
       "rows 276 to 299 of 300 cannot be read (the pixel data's checksum is wrong)"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    WriteBytes(folder / row.name, row.bytes);
    // One thread decodes a strip at a time; more inflate one strip while
    // the one before is unfiltered. Both find the same fault in the same rows.
    const ToolRun oneThread =
        RunTool({"render", row.name, "out.png", "--threads", "1"}, folder.path());
    const ToolRun run = RunTool({"render", row.name, "out.png", "--threads", "4"}, folder.path());
    EXPECT_EQ(run.exitCode, kInputError) << run.err;
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("facetta: " + row.name + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    EXPECT_EQ(oneThread.exitCode, run.exitCode);
    EXPECT_EQ(oneThread.err, run.err);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{row.name});
  }
}

}  // namespace
}  // namespace facetta::test
