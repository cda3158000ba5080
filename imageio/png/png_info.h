// What a PNG file says before its pixels: the header, and the chunks up to
// the first IDAT as their fields stand, for a reader to give them meaning.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imageio/png/png_encoder.h"
#include "imageio/png/png_row_decoder.h"

namespace facetta::png {

struct PngInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colourType = 0;
  uint8_t interlace = 0;
  // Compression and filter methods other than PNG's one (0) make the file no
  // PNG this reader takes, so they are not kept.

  std::optional<uint8_t> srgbIntent;  // sRGB
  std::optional<uint32_t> gamma;      // gAMA: 100000 times the file's gamma
  struct Resolution {
    uint32_t x = 0;
    uint32_t y = 0;
    uint8_t unit = 0;  // 1: per metre; otherwise only an aspect
  };
  std::optional<Resolution> resolution;  // pHYs
  struct Time {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
  };
  std::optional<Time> time;  // tIME, as written (not checked)
  // cHRM: white point, red, green and blue, as x, y pairs, 100000 times each.
  std::optional<std::array<uint32_t, 8>> chromaticities;
  struct Offset {
    int32_t x = 0;
    int32_t y = 0;
    uint8_t unit = 0;  // 0: pixels, 1: micrometres
  };
  std::optional<Offset> offset;  // oFFs
  struct Text {
    PngText text;
    bool international = false;  // iTXt, UTF-8; tEXt and zTXt hold Latin-1
  };
  std::vector<Text> texts;  // in file order
  // acTL: an animated PNG's frame count (the image before it may be one).
  std::optional<uint32_t> animationFrames;
  // Text chunks whose data holds no text (see PngTextOfChunk).
  int unreadableTexts = 0;
  // Every other chunk's type, in file order, and any of the above whose
  // length is not its own.
  std::vector<std::string> otherChunks;
};

// The file's header and the chunks before its pixels; none when the file is
// no PNG, its header is not one, a chunk there is cut short or its CRC is
// wrong, or no IDAT follows. Throws std::system_error when no descriptor
// could be had to open it.
std::optional<PngInfo> ReadPngInfo(const std::string& path);

// The layout of pixels the header describes, as the row decoder takes it
// (a palette's colour type gives no channels).
PngLayout LayoutOf(const PngInfo& info);

// How many whole PNG files stand one after another at the start of the file
// at `path`, as a stream of frames (ffmpeg's image2pipe) puts them: each a
// signature and chunks up to its IEND. 0 when it does not start as a PNG.
int PngImagesInStream(const std::string& path);

}  // namespace facetta::png
