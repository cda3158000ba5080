// PNG files written in bands on the tool's pool: each band of rows is
// filtered and deflated by a thread of its own into one IDAT chunk, and the
// bands together form the single zlib stream every PNG reader expects. The
// chunks that carry what a file says about its pixels (colour profile or
// sRGB, gamma, chromaticities, resolution, text) are written when given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace facetta::util {
class ThreadPool;
}

namespace facetta::png {

// The pixels as the file lays them out: `channels` interleaved samples a
// pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA) of 8 or 16 bits.
struct PngPixels {
  int width = 0;
  int height = 0;
  int channels = 4;
  int bitsPerSample = 8;
  // Fills rows [firstRow, endRow), packed, 16-bit samples as uint16_t in the
  // machine's own byte order. Called from several threads at once for rows
  // apart, each band asking for the row above it too.
  std::function<void(int firstRow, int endRow, std::byte* rows)> fillRows;
};

struct PngText {
  std::string keyword;  // 1 to 79 printable Latin-1 characters, as PNG requires
  std::string text;     // UTF-8; plain ASCII goes into tEXt, anything else iTXt
};

struct PngResolution {
  uint32_t x = 0;  // pixels per unit
  uint32_t y = 0;
  bool perMetre = true;  // false: x and y give only the pixels' aspect
};

struct PngMetadata {
  std::vector<uint8_t> iccProfile;      // written as iCCP when not empty
  std::string iccName = "ICC profile";  // its keyword in iCCP
  std::optional<int> srgbIntent;        // sRGB rendering intent 0 to 3; left out with a profile
  std::optional<double> gamma;          // gAMA: the file's gamma, such as 1 / 2.2
  // cHRM: white point, red, green and blue, as x, y pairs.
  std::optional<std::array<double, 8>> chromaticities;
  std::optional<PngResolution> resolution;
  std::vector<PngText> texts;
};

// The trade between time and size, as zlib counts it: 0 stores the rows as
// they are, 1 is the fastest compression and 9 the smallest file.
inline constexpr int kFastestPngCompression = 0;
inline constexpr int kSmallestPngCompression = 9;
// Files no larger than those of writers at zlib's default, in a fraction of
// their time.
inline constexpr int kDefaultPngCompression = 6;

// Whether PNG takes `keyword` as a chunk's keyword: 1 to 79 printable
// characters without leading, trailing or doubled spaces (ASCII here).
bool IsPngKeyword(const std::string& keyword);

// Writes the whole file to `descriptor`, from where it stands. Bands run on
// `pool` (null: the calling thread). Throws std::system_error with the
// errno of a write that failed or fell short, std::invalid_argument for
// pixels or metadata PNG cannot hold, std::bad_alloc.
void WritePng(int descriptor, const PngPixels& pixels, const PngMetadata& metadata, int compression,
              util::ThreadPool* pool);

}  // namespace facetta::png
