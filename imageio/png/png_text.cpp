/*
 * Splits the data of a PNG text chunk into a keyword and a text, both handed back as UTF-8.
 * PngTextOfChunk cuts at the first zero byte, then branches on the chunk type: tEXt goes straight
 * to Utf8OfLatin1, zTXt is inflated first, and any other type is parsed as iTXt, so callers pass
 * just these three. A failed step gives no result rather than a partial text.
 */
#include "imageio/png/png_text.h"

#include <zlib.h>

#include <array>
#include <cstdint>

namespace facetta::png {

namespace {

// Inflates a whole zlib stream one buffer at a time. Only Z_STREAM_END counts as success: a
// truncated stream ends the loop with Z_BUF_ERROR once inflate can make no progress.
std::optional<std::string> Inflated(std::string_view packed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string text;
  std::array<char, 16384> buffer{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&stream, Z_NO_FLUSH);
    text.append(buffer.data(), buffer.size() - stream.avail_out);
    // Borrows an error status to leave the loop, so inflateEnd still runs. Checked after each
    // buffer, the text overshoots the limit by at most 16384 bytes.
    if (text.size() > kLargestPngText) status = Z_MEM_ERROR;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return text;
}

bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    // Length 0 means a stray continuation byte or a lead of 0xF8 and up. The bounds test lets the
    // loop below index without checks.
    if (length == 0 || lead == 0xC0 || lead == 0xC1 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// tEXt and zTXt hold Latin-1; writers that put UTF-8 there meant UTF-8.
std::string Utf8OfLatin1(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  std::string utf8;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      // 0xE9 becomes 0xC3 0xA9: its top two bits go into the first byte, its low six into the
      // second.
      utf8 += static_cast<char>(0xC0 | byte >> 6);
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

std::optional<PngText> PngTextOfChunk(std::string_view type, std::string_view data) {
  const std::size_t end = data.find('\0');
  // The limit of 79 counts the bytes as stored; conversion to UTF-8 can lengthen the keyword.
  if (end == std::string_view::npos || end == 0 || end > 79) return std::nullopt;
  PngText text{Utf8OfLatin1(data.substr(0, end)), {}};
  std::string_view rest = data.substr(end + 1);
  if (type == "tEXt") {
    text.text = Utf8OfLatin1(rest);
    return text;
  }
  if (type == "zTXt") {
    if (rest.empty() || rest[0] != 0) return std::nullopt;  // deflate is the only method
    std::optional<std::string> inflated = Inflated(rest.substr(1));
    if (!inflated) return std::nullopt;
    text.text = Utf8OfLatin1(*inflated);
    return text;
  }
  // iTXt: compression flag and method, language tag, translated keyword, UTF-8.
  if (rest.size() < 2 || rest[0] > 1 || (rest[0] == 1 && rest[1] != 0)) return std::nullopt;
  const bool compressed = rest[0] == 1;
  rest.remove_prefix(2);
  // An empty field still has its terminator, so it is skipped as one byte.
  for (int skipped = 0; skipped < 2; ++skipped) {
    const std::size_t stop = rest.find('\0');
    if (stop == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(stop + 1);
  }
  if (compressed) {
    std::optional<std::string> inflated = Inflated(rest);
    if (!inflated) return std::nullopt;
    text.text = std::move(*inflated);
  } else {
    text.text = std::string(rest);
  }
  if (!IsUtf8(text.text)) return std::nullopt;
  return text;
}

}  // namespace facetta::png
