// The image library stays unloaded until a file needs it: a PNG run of the
// layouts the tool reads itself maps neither the library's module nor
// OpenImageIO, any other file loads it. What the native PNG reader makes of
// a file's header and metadata is what the library's reader makes of it,
// attribute for attribute; samples convert as the library converts them;
// frame ranges expand as the library expands them.
#include "imageio/image_library.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unordered_set>

#include "imageio/png_format.h"
#include "imageio/sample_conversion.h"
#include "tests/support/png_bytes.h"
#include "tests/support/tool_run.h"
#include "tool/run/frame_pattern.h"
#include "tool/run/tool_error.h"

namespace facetta::test {
namespace {

namespace fs = std::filesystem;

// What the dynamic loader opened during one run of the tool.
std::string LoadedFiles(const ScratchFolder& folder, const std::vector<std::string>& arguments) {
  // LD_DEBUG_OUTPUT names a prefix, not a file: the loader adds a dot and the process id. That is
  // why the logs are looked for by how their names begin, and why several processes would leave
  // several logs, all joined here.
  const fs::path log = folder / "loader";
  // Only this run gets the loader's variables. The programs that make the inputs run without them,
  // so oiiotool's own use of OpenImageIO cannot end up in the log.
  const ToolRun run =
      RunTool(arguments, folder.path(),
              {.environment = {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + log.string()}});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string files;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    if (entry.path().filename().string().starts_with("loader")) {
      files += FileBytes(entry.path());
      // Rows of a test share one folder, so a log left behind would be read as part of the next
      // run and show libraries that run never loaded.
      fs::remove(entry.path());
    }
  }
  return files;
}

TEST(ImageLibrary, LoadedOnlyForFilesThatNeedIt) {
  ScratchFolder folder;
  const struct {
    std::vector<std::string> make;  // the program that makes in.*
    std::string input;
    std::string output;
    // Expected for OpenImageIO and for the module that wraps it alike. It is true as soon as
    // either end needs the library: an RGBA PNG input still loads it when the output is EXR.
    bool loads;
  } rows[] = {
      {{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24", "-frames:v", "1",
        "-pix_fmt", "rgba", "-y", "in.png"},
       "in.png",
       "out.png",
       false},
      {{"convert", "-size", "32x24", "gradient:red-blue", "-depth", "16", "-define",
        "png:color-type=6", "in16.png"},
       "in16.png",
       "out.png",
       false},
      {{"oiiotool", "--pattern", "checker", "32x24", "4", "-o", "in.tif"},
       "in.tif",
       "out.png",
       true},
      {{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24", "-frames:v", "1",
        "-pix_fmt", "rgba", "-y", "in2.png"},
       "in2.png",
       "out.exr",
       true},
      // A palette the library expands.
      {{"convert", "-size", "32x24", "xc:red", "-define", "png:color-type=3", "pal.png"},
       "pal.png",
       "out.png",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input + " -> " + row.output);
    ASSERT_EQ(RunProgram(row.make, folder.path()).exitCode, 0);
    const std::string files = LoadedFiles(folder, {"render", row.input, row.output});
    // Without this check an empty log would satisfy the rows that expect nothing loaded, since no
    // name is found in an empty string.
    ASSERT_NE(files.find("Facetta.so"), std::string::npos) << "the loader's log is empty";
    EXPECT_EQ(files.find("libOpenImageIO") != std::string::npos, row.loads);
    EXPECT_EQ(files.find("facetta_imageio_oiio") != std::string::npos, row.loads);
  }
  // A run that touches no image has to leave the library alone as well.
  EXPECT_EQ(LoadedFiles(folder, {"--version"}).find("libOpenImageIO"), std::string::npos);
}

// A PNG put together chunk by chunk, RGB 8 bits, 4 x 3.
std::string PngWith(const std::vector<std::pair<std::string, std::string>>& chunks) {
  // Three scanlines of 13 bytes: filter type 0, then 4 pixels of 3 samples. The largest sample is
  // 11 * 20 + 2 * 7 = 234, so none wraps around in its byte.
  std::string rows;
  for (int y = 0; y < 3; ++y) {
    rows += '\0';
    for (int x = 0; x < 12; ++x) rows += static_cast<char>(x * 20 + y * 7);
  }
  // Width 4, height 3, depth 8, colour type 2 (RGB), then zeros for compression, filter and
  // interlace. The length 13 is given because a string made from the bare literal would end at its
  // first zero byte.
  std::vector<PngChunk> all = {{"IHDR", std::string("\0\0\0\x04\0\0\0\x03\x08\x02\0\0\0", 13)}};
  // The caller's chunks go in ahead of IDAT, where PNG requires gAMA, sRGB and pHYs to stand, and
  // in the order given, so a keyword used twice keeps its first and second value apart.
  for (const auto& [type, data] : chunks) all.push_back({type, data});
  all.push_back({"IDAT", Deflated(rows)});
  all.push_back({"IEND", ""});
  return PngOf(all);
}

// Turns a description into text so that one comparison covers every field printed here and a
// failure shows which one differs. A field left out of this text is not compared by the test
// below.
std::string Description(const imageio::ImageDescription& d) {
  std::ostringstream text;
  text << d.width << "x" << d.height << " at " << d.x << "," << d.y << " in " << d.fullX << ","
       << d.fullY << " " << d.fullWidth << "x" << d.fullHeight << ", " << d.channels
       << " channels of " << imageio::SampleTypeName(d.type) << " (" << d.pixelBytes
       << " bytes), alpha " << d.alphaChannel << ", tiles " << d.tileWidth << "x" << d.tileHeight
       << (d.mixedTypes ? ", mixed" : "") << (d.deep ? ", deep" : "") << "\n";
  for (const std::string& name : d.channelNames) text << name << " ";
  text << "\n";
  // Attributes are printed in the order attributes() gives them, so the same attributes in another
  // order count as a difference.
  for (const imageio::Attribute& attribute : d.metadata.attributes()) {
    // The int{} makes the type codes print as numbers; a field of a character's size would
    // otherwise be streamed as a character.
    text << attribute.name << " [" << int{attribute.type.basetype} << "/"
         << int{attribute.type.aggregate} << "/" << int{attribute.type.vecsemantics} << "/"
         << attribute.type.arraylen << " x" << attribute.values << "] =";
    for (const std::string& value : attribute.texts) text << " \"" << value << "\"";
    // Numeric values are printed byte by byte, so two floats that differ only in their last bit
    // still differ in the text, which decimal output could round away.
    for (const std::byte byte : attribute.bytes) text << " " << std::to_integer<int>(byte);
    text << "\n";
  }
  return text.str();
}

TEST(NativePng, ReadsWhatTheImageLibraryReads) {
  ScratchFolder folder;
  std::vector<std::string> files;
  // The ASSERT returns from this lambda only, not from the test: a program that fails marks the
  // test failed and leaves its file out of the list, and the other files are still compared.
  const auto made = [&](const std::string& name, const std::vector<std::string>& words) {
    ASSERT_EQ(RunProgram(words, folder.path()).exitCode, 0) << name;
    files.push_back(name);
  };
  // Files from elsewhere, as users bring them.
  made("magick.png",
       {"convert", "-size", "20x10", "gradient:red-blue", "-set", "comment", "graded", "-density",
        "72", "-units", "PixelsPerInch", "-define", "png:color-type=2", "magick.png"});
  // PNG stores density per metre, so the unit matters: 30 per centimetre is 3000, while the 72 per
  // inch of the file before is about 2835.
  made("magick_cm.png", {"convert", "-size", "20x10", "gradient:white-black", "-alpha", "set",
                         "-density", "30", "-units", "PixelsPerCentimeter", "-define",
                         "png:color-type=6", "-depth", "16", "magick_cm.png"});
  made("magick_grey.png", {"convert", "-size", "20x10", "gradient:white-black", "-define",
                           "png:color-type=0", "-depth", "8", "magick_grey.png"});
  made("ffmpeg.png", {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=20x10",
                      "-frames:v", "1", "-pix_fmt", "rgb48be", "-y", "ffmpeg.png"});
  made("oiio.png", {"oiiotool", "--pattern", "checker", "20x10", "4", "--attrib",
                    "ImageDescription", "described", "--attrib", "Artist", "someone", "--attrib",
                    "oiio:ColorSpace", "linear", "--origin", "+3+2", "-o", "oiio.png"});
  // Chunks one at a time, and gammas the reader rounds.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> built = {
      {"plain", {}},
      {"srgb", {{"sRGB", std::string(1, '\1')}, {"gAMA", PngNumber(45455)}}},
      {"text",
       {{"tEXt", std::string("Title\0t", 7)},
        {"tEXt", std::string("Author\0a", 8)},
        {"tEXt", std::string("Creation Time\0c", 15)},
        {"zTXt", std::string("Comment\0\0", 9) + Deflated("zipped")},
        {"iTXt", std::string("Label\0\0\0en\0Label\0caf\xc3\xa9", 22)},
        {"tEXt", std::string("Title\0again", 11)}}},
      {"time", {{"tIME", std::string("\x07\xe5\x03\x04\x05\x06\x07", 7)}}},
      {"phys", {{"pHYs", PngNumber(3780) + PngNumber(2835) + std::string(1, '\1')}}},
      {"aspect", {{"pHYs", PngNumber(2) + PngNumber(1) + std::string(1, '\0')}}},
      {"offset",
       {{"oFFs", PngNumber(10) + PngNumber(static_cast<uint32_t>(-5)) + std::string(1, '\0')}}},
      {"ignored",
       {{"cHRM", std::string(32, '\1')}, {"bKGD", std::string(6, '\0')}, {"sBIT", "\5\6\5"}}},
      {"replaced", {{"gAMA", PngNumber(45455)}, {"tEXt", std::string("oiio:ColorSpace\0lin", 19)}}},
  };
  // A fixed seed, so each run of the test builds the same gammas and a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i) {
    // gAMA holds the gamma times 100000, so 45455 stands for 0.45455 and 100000 for 1.0. The first
    // four are fixed; the rest lie between 16 and 400015.
    const uint32_t gamma =
        i < 4 ? std::vector<uint32_t>{15, 16, 100000, 45455}[i] : 16 + random() % 400000;
    built.push_back({"gamma" + std::to_string(i), {{"gAMA", PngNumber(gamma)}}});
  }
  for (const auto& [name, chunks] : built) {
    WriteBytes(folder / (name + ".png"), PngWith(chunks));
    files.push_back(name + ".png");
  }
  imageio::ImageLibrary& library = imageio::TheImageLibrary();
  // Counts the files the native reader accepted. With all programs succeeding that has to reach
  // 54: 5 from other programs, 9 built from named chunks and 40 gammas.
  int native = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string path = folder / file;
    const std::unique_ptr<imageio::PixelSource> ours = imageio::OpenPng(path);
    std::string error;
    const std::unique_ptr<imageio::PixelSource> theirs = library.Open(path, error);
    ASSERT_TRUE(theirs) << error;
    // A file the native reader declines is passed over so the rest are still compared, but it does
    // not go unnoticed: the count at the end then falls short.
    if (!ours) continue;
    ++native;
    EXPECT_EQ(ours->formatName(), theirs->formatName());
    EXPECT_EQ(Description(ours->description()), Description(theirs->description()));
  }
  // Every file here is of a layout and chunks the native reader takes.
  EXPECT_EQ(native, static_cast<int>(files.size()));
}

// Each file is the plain one of the test above plus a single chunk. As the plain one is read
// natively, a refusal here can only come from that chunk.
TEST(NativePng, LeavesToTheLibraryWhatOnlyItReads) {
  ScratchFolder folder;
  // The lengths are spelled out because the data holds zero bytes. The tEXt with the lone byte E9
  // is Latin-1 beyond ASCII, and the zTXt holds no zlib stream.
  const std::vector<std::pair<std::string, std::string>> declined[] = {
      {{"iCCP", std::string("p\0\0", 3) + Deflated(std::string(132, 'x'))}},
      {{"eXIf", std::string("MM\0*\0\0\0\x08\0\0", 10)}},
      {{"tEXt", std::string("Raw profile type exif\0x", 23)}},
      {{"iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0<x/>", 26)}},
      {{"tEXt", std::string("K\0caf\xe9", 6)}},
      {{"zTXt", std::string("K\0\0garbage", 10)}},
      {{"prVt", "abcd"}},
  };
  for (const auto& chunks : declined) {
    SCOPED_TRACE(chunks.front().first);
    WriteBytes(folder / "in.png", PngWith(chunks));
    // Declining is a null result, not an exception, so a caller can turn to the library instead.
    EXPECT_EQ(imageio::OpenPng(folder / "in.png"), nullptr);
  }
}

TEST(SampleConversion, AsTheImageLibraryConverts) {
  std::mt19937 random(11);
  for (const OIIO::TypeDesc type : {OIIO::TypeDesc::UINT8, OIIO::TypeDesc::UINT16}) {
    const auto ours =
        type == OIIO::TypeDesc::UINT8 ? imageio::SampleType::kUInt8 : imageio::SampleType::kUInt16;
    const double largest = type == OIIO::TypeDesc::UINT8 ? 255.0 : 65535.0;
    // Lengths that leave each remainder of four, values on and between steps,
    // exactly halfway, out of range and NaN.
    for (const int count : {1, 2, 3, 4, 5, 7, 8, 13, 4099}) {
      // Of these, 4 and 8 leave no remainder, 1, 5 and 13 leave one, 2 leaves two, and 3, 7 and
      // 4099 leave three; 4099 is 1024 whole groups before the rest.
      SCOPED_TRACE(std::string(type.c_str()) + " x" + std::to_string(count));
      std::vector<double> values(static_cast<std::size_t>(count));
      for (double& value : values) {
        const auto step = static_cast<double>(random() % 65536);
        switch (random() % 5) {
          case 0:
            // On a step exactly for 16 bits. For 8 bits most of these are above 1.0, as 300 / 255
            // is, and test the upper clamp.
            value = step / largest;
            break;
          case 1:
            // The remainder keeps the value in range: for 8 bits a step of 300 becomes 45, and
            // 45.5 / 255 lies midway between 45 and 46, where the two could round apart.
            value = (std::fmod(step, largest) + 0.5) / largest;
            break;
          case 2:
            // From -1.0 to 1.999999, so both ends of the range are overstepped.
            value = static_cast<double>(random() % 3000000) / 1e6 - 1.0;
            break;
          case 3:
            value = std::nan("");
            break;
          default:
            // 32 random bits over 2 to the 32nd: from 0 up to, but not reaching, 1.
            value = static_cast<double>(random()) / 4294967296.0;
            break;
        }
      }
      // Two bytes per value are room for either type. 8-bit results fill only the first half, so
      // the comparison goes by the type's size.
      std::vector<uint16_t> want(values.size()), got(values.size());
      OIIO::convert_pixel_values(OIIO::TypeDesc::DOUBLE, values.data(), type, want.data(), count);
      imageio::DoublesToSamples(values.data(), ours, got.data(), values.size());
      EXPECT_EQ(std::memcmp(want.data(), got.data(), values.size() * type.size()), 0);
      std::vector<double> wantBack(values.size()), gotBack(values.size());
      // Both ways back start from the library's samples, so a difference in the first direction
      // does not show up again here.
      OIIO::convert_pixel_values(type, want.data(), OIIO::TypeDesc::DOUBLE, wantBack.data(), count);
      imageio::SamplesToDoubles(ours, want.data(), gotBack.data(), values.size());
      // Comparing with == is enough here: doubles made from integer samples are never NaN.
      EXPECT_EQ(wantBack, gotBack);
    }
  }
}

// Halves and floats are read to doubles natively too: every half, and
// floats of every kind (subnormal, infinite, NaN), as the library reads them.
TEST(SampleConversion, HalvesAndFloatsReadAsTheImageLibraryReadsThem) {
  std::vector<uint16_t> halves(1 << 16);
  for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<uint16_t>(i);
  std::vector<float> floats(1 << 16);
  for (std::size_t i = 0; i < floats.size(); ++i) {
    // The product is cut to 32 bits. As the multiplier is odd, each index gives a bit pattern of
    // its own, spread across the signs and exponents.
    floats[i] = std::bit_cast<float>(static_cast<uint32_t>(i * 2654435761u));
  }
  const struct {
    OIIO::TypeDesc type;
    imageio::SampleType ours;
    const void* samples;
    std::size_t count;
  } rows[] = {{OIIO::TypeDesc::HALF, imageio::SampleType::kHalf, halves.data(), halves.size()},
              {OIIO::TypeDesc::FLOAT, imageio::SampleType::kFloat, floats.data(), floats.size()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type.c_str());
    std::vector<double> want(row.count), got(row.count);
    OIIO::convert_pixel_values(row.type, row.samples, OIIO::TypeDesc::DOUBLE, want.data(),
                               static_cast<int>(row.count));
    imageio::SamplesToDoubles(row.ours, row.samples, got.data(), row.count);
    // Compared as bytes because NaN is not equal to itself, so == would fail on identical results.
    // Bytes also tell -0.0 from 0.0.
    EXPECT_EQ(std::memcmp(want.data(), got.data(), row.count * sizeof(double)), 0);
  }
}

TEST(FrameRanges, ExpandAsTheImageLibraryExpandsThem) {
  for (const char* range :
       {"3",       "1-10",    "10-1",        "1-10x3",     "1-10y3", "10-1x3", "10-1y3",
        "1-10x-3", "10-1x-3", "1-10y-3",     "1-10x0",     "-3--1",  "-1-3",   "-3-1x2",
        "5-5",     "5-5x2",   "3,4,10-20x2", "1-3,2-4",    "0",      "-5",     "1-10x20",
        "1-10y20", "2-9x4",   "9-2x4",       "1-240x2,300"}) {
    SCOPED_TRACE(range);
    std::vector<int> theirs;
    OIIO::Filesystem::enumerate_sequence(range, theirs);
    std::vector<int> unique;
    std::unordered_set<int> seen;
    // The tool renders a frame once, where it is first named, while the library repeats it:
    // "1-3,2-4" expands to 1, 2, 3, 2, 3, 4 and is expected as 1, 2, 3, 4.
    for (const int frame : theirs) {
      if (seen.insert(frame).second) unique.push_back(frame);
    }
    // Where the library expands to no frames at all, the tool has to throw rather than return an
    // empty list.
    if (unique.empty()) {
      EXPECT_THROW(run::ParseFrameRange(range), run::ToolError);
    } else {
      EXPECT_EQ(run::ParseFrameRange(range), unique);
    }
  }
}

}  // namespace
}  // namespace facetta::test
