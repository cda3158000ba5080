/*
 * Walks a PNG's chunks with stdio, either to collect the facts that stand before the pixels or to
 * count images laid end to end. The first walk loads one chunk at a time, checks its CRC, demands
 * IHDR first and files each later chunk into the result until IDAT stops it. The second reads only
 * chunk heads and seeks over the rest, so it checks no CRC and decodes nothing. Each call opens
 * the path anew and shares no state with another.
 */
#include "imageio/png/png_info.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "imageio/png/png_chunks.h"
#include "imageio/png/png_text.h"
#include "util/resource_limits.h"

namespace facetta::png {

namespace {

// Text chunks aside, what comes before the pixels is small; a larger chunk
// there is read no further.
constexpr std::size_t kLargestChunkRead = kLargestPngText;

bool Is(std::string_view type, const char* name) { return type == name; }

// The length is tested before any byte of a fixed-size chunk is read, which keeps the indexing
// below inside `data`. When a chunk type repeats, the later one replaces the earlier, while texts
// add up.
void Take(PngInfo& info, std::string_view type, const uint8_t* data, uint32_t length) {
  const auto other = [&] { info.otherChunks.emplace_back(type); };
  if (Is(type, "sRGB")) {
    if (length != 1) return other();
    info.srgbIntent = data[0];
  } else if (Is(type, "gAMA")) {
    if (length != 4) return other();
    info.gamma = ReadBigEndian32(data);
  } else if (Is(type, "pHYs")) {
    if (length != 9) return other();
    info.resolution =
        PngInfo::Resolution{ReadBigEndian32(data), ReadBigEndian32(data + 4), data[8]};
  } else if (Is(type, "tIME")) {
    if (length != 7) return other();
    // The year is two bytes, high one first: 7 and 232 give 7 * 256 + 232 = 2024.
    info.time = PngInfo::Time{data[0] << 8 | data[1], data[2], data[3], data[4], data[5], data[6]};
  } else if (Is(type, "cHRM")) {
    if (length != 32) return other();
    std::array<uint32_t, 8> values{};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = ReadBigEndian32(data + 4 * i);
    info.chromaticities = values;
  } else if (Is(type, "acTL")) {
    if (length != 8) return other();
    // Only the first four of the eight bytes are kept.
    info.animationFrames = ReadBigEndian32(data);
  } else if (Is(type, "oFFs")) {
    if (length != 9) return other();
    // Offsets are signed, so stored bytes FF FF FF FF become -1.
    info.offset = PngInfo::Offset{static_cast<int32_t>(ReadBigEndian32(data)),
                                  static_cast<int32_t>(ReadBigEndian32(data + 4)), data[8]};
  } else if (Is(type, "tEXt") || Is(type, "zTXt") || Is(type, "iTXt")) {
    std::optional<PngText> text =
        PngTextOfChunk(type, {reinterpret_cast<const char*>(data), length});
    if (!text) {
      ++info.unreadableTexts;
      return;
    }
    info.texts.push_back({std::move(*text), Is(type, "iTXt")});
  } else {
    other();
  }
}

}  // namespace

std::optional<PngInfo> ReadPngInfo(const std::string& path) {
  // The file closes itself on every return below; a null handle is never passed to fclose.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"),
                                                             std::fclose);
  if (!file) {
    // No descriptor is no verdict on the file: another reader would fail too.
    if (util::IsOutOfDescriptors(errno))
      throw std::system_error(errno, std::generic_category(), path);
    return std::nullopt;
  }
  std::array<uint8_t, 8> signature{};
  if (std::fread(signature.data(), 1, signature.size(), file.get()) != signature.size() ||
      signature != kPngSignature) {
    return std::nullopt;
  }
  PngInfo info;
  bool first = true;
  std::vector<uint8_t> chunk;
  while (true) {
    std::array<uint8_t, 8> head{};
    if (std::fread(head.data(), 1, head.size(), file.get()) != head.size()) return std::nullopt;
    const uint32_t length = ReadBigEndian32(head.data());
    const std::string_view type(reinterpret_cast<const char*>(head.data() + 4), 4);
    // Tested before the size limit and the CRC, since pixel chunks may be large and their data is
    // not read here. An IDAT ahead of IHDR is refused.
    if (Is(type, "IDAT")) return first ? std::nullopt : std::optional(info);
    if (length > kLargestChunkRead) return std::nullopt;
    // Type, data and CRC lie in one buffer because the CRC covers type and data together. For
    // IHDR's 13 bytes that is 21 in all: the CRC is taken over the first 17 and compared with the
    // last 4.
    chunk.resize(4 + std::size_t{length} + 4);
    std::memcpy(chunk.data(), head.data() + 4, 4);
    if (std::fread(chunk.data() + 4, 1, length + 4, file.get()) != length + 4) return std::nullopt;
    if (PngChunkCrc(chunk.data(), 4 + std::size_t{length}) !=
        ReadBigEndian32(chunk.data() + 4 + length)) {
      return std::nullopt;
    }
    const uint8_t* data = chunk.data() + 4;
    if (!first) {
      Take(info, type, data, length);
      continue;
    }
    // IHDR comes first, of 13 bytes, with PNG's one compression and filter.
    if (!Is(type, "IHDR") || length != 13 || data[10] != 0 || data[11] != 0) return std::nullopt;
    info.width = ReadBigEndian32(data);
    info.height = ReadBigEndian32(data + 4);
    info.bitDepth = data[8];
    info.colourType = data[9];
    info.interlace = data[12];
    if (info.width == 0 || info.height == 0 || info.width > kLargestPngNumber ||
        info.height > kLargestPngNumber) {
      return std::nullopt;
    }
    first = false;
  }
}

// The narrowing to int relies on ReadPngInfo having refused sizes beyond PNG's limit. Interlacing
// is not carried over, so a caller has to look at `info.interlace` itself.
PngLayout LayoutOf(const PngInfo& info) {
  return {static_cast<int>(info.width), static_cast<int>(info.height),
          PngChannelsOfColourType(info.colourType), info.bitDepth};
}

int PngImagesInStream(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"),
                                                             std::fclose);
  if (!file) return 0;
  int images = 0;
  while (true) {
    std::array<uint8_t, 8> signature{};
    if (std::fread(signature.data(), 1, signature.size(), file.get()) != signature.size() ||
        signature != kPngSignature) {
      return images;
    }
    // Chunk by chunk to IEND, reading only their heads.
    while (true) {
      std::array<uint8_t, 8> head{};
      if (std::fread(head.data(), 1, head.size(), file.get()) != head.size()) return images;
      const uint32_t length = ReadBigEndian32(head.data());
      // Skips the data and its 4 CRC bytes. Seeking past the end of a file succeeds, so a chunk
      // cut short shows only when the next head cannot be read.
      if (length > kLargestPngNumber ||
          std::fseek(file.get(), static_cast<long>(length) + 4, SEEK_CUR) != 0) {
        return images;
      }
      // Compared after the seek, so that the file already stands at the next image's signature.
      if (std::memcmp(head.data() + 4, "IEND", 4) == 0) break;
    }
    ++images;
  }
}

}  // namespace facetta::png
