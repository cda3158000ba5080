#include "imageio/png/png_trailing_text.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "imageio/png/png_chunks.h"

namespace facetta::png {

namespace {

// More than any text a reader would keep; a zTXt that inflates beyond it
// (a deflate bomb) is left out.
constexpr std::size_t kLargestText = 8u << 20;

bool ReadAt(int descriptor, uint64_t offset, void* into, std::size_t size) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = pread(descriptor, bytes, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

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
    if (text.size() > kLargestText) status = Z_MEM_ERROR;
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
      utf8 += static_cast<char>(0xC0 | byte >> 6);
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

using Text = PngText;

// The keyword and the text of a text chunk's data, or nothing if the data
// does not hold one.
std::optional<Text> TextOf(std::string_view type, std::string_view data) {
  const std::size_t end = data.find('\0');
  if (end == std::string_view::npos || end == 0 || end > 79) return std::nullopt;
  Text text{Utf8OfLatin1(data.substr(0, end)), {}};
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

std::vector<Text> TextsAfterPixels(int descriptor) {
  std::vector<Text> texts;
  std::array<uint8_t, 8> signature{};
  if (!ReadAt(descriptor, 0, signature.data(), signature.size()) || signature != kPngSignature)
    return texts;
  uint64_t offset = signature.size();
  bool pastPixels = false;
  std::array<uint8_t, 8> header{};
  while (ReadAt(descriptor, offset, header.data(), header.size())) {
    const uint32_t length = ReadBigEndian32(header.data());
    const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
    if (length > kLargestPngNumber || type == "IEND") break;
    if (type == "IDAT") pastPixels = true;
    const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
    if (pastPixels && text && length <= kLargestText) {
      // The type, the data and the checksum, which covers the first two.
      std::vector<uint8_t> chunk(4 + std::size_t{length} + 4);
      if (!ReadAt(descriptor, offset + 4, chunk.data(), chunk.size())) break;
      const uint32_t expected = ReadBigEndian32(chunk.data() + 4 + length);
      const auto actual = PngChunkCrc(chunk.data(), 4 + std::size_t{length});
      if (actual == expected) {
        const std::string_view data(reinterpret_cast<const char*>(chunk.data() + 4), length);
        if (std::optional<Text> found = TextOf(type, data)) texts.push_back(std::move(*found));
      }
    }
    offset += 12 + uint64_t{length};
  }
  return texts;
}

}  // namespace

std::vector<PngText> TextAfterPixels(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return {};  // the pixels were read; only their comments are missed
  std::vector<PngText> texts = TextsAfterPixels(descriptor);
  close(descriptor);
  return texts;
}

}  // namespace facetta::png
