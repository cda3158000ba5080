#include "imageio/png/png_encoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "imageio/png/deflate_segments.h"
#include "imageio/png/png_chunk_writing.h"
#include "imageio/png/png_chunks.h"
#include "imageio/png/png_row_filters.h"
#include "util/thread_pool.h"

namespace facetta::png {

namespace {

// How hard each compression level works: the filter and the deflate effort.
struct CompressionPlan {
  PngFilterChoice filters;
  DeflateEffort effort;
  // Where the quick engine packs a band to less than 1/kSmoothShare of its
  // bytes (flat graphics, gradients, empty borders), zlib packs such bands
  // far tighter, and fast: the band is packed again with this, and the
  // smaller kept. Frames with grain pack to more and are left as they are.
  std::optional<DeflateEffort> smooth = std::nullopt;
};

constexpr std::size_t kSmoothShare = 4;

constexpr DeflateEffort kStored{DeflateEngine::kStored, 0};
constexpr DeflateEffort kQuickest{DeflateEngine::kQuick, 0};
constexpr DeflateEffort kQuick{DeflateEngine::kQuick, 1};

// Filtering each row the way that suits it costs a fraction of what deflate
// costs and saves more than any deflate effort does; 4 to 6 are one plan.
constexpr CompressionPlan kPlans[] = {
    {PngFilterChoice::kNone, kStored},
    {PngFilterChoice::kUp, kQuickest},
    {PngFilterChoice::kUp, kQuick},
    {PngFilterChoice::kPaeth, kQuick},
    {PngFilterChoice::kAdaptive, kQuick},
    {PngFilterChoice::kAdaptive, kQuick, DeflateEffort{DeflateEngine::kThorough, 5}},
    {PngFilterChoice::kAdaptive, kQuick, DeflateEffort{DeflateEngine::kThorough, 6}},
    {PngFilterChoice::kAdaptive, {DeflateEngine::kThorough, 7}},
    {PngFilterChoice::kAdaptive, {DeflateEngine::kThorough, 8}},
    {PngFilterChoice::kAdaptive, {DeflateEngine::kThorough, 9}},
};

// Filtered bytes a band aims at: large enough that cutting the stream costs
// next to nothing, small enough that a 4K frame keeps every core busy. Fixed,
// so that a file comes out byte for byte the same on any number of threads.
constexpr std::size_t kBandBytes = 256 * 1024;

constexpr std::size_t kShortestIccpChunk = 81 + 11;

uint32_t HundredThousandths(double value, const char* what) {
  const double scaled = std::round(value * 100000.0);
  if (!(scaled > 0 && scaled <= kLargestPngNumber)) {
    throw std::invalid_argument(std::string(what) + " out of range for PNG");
  }
  return static_cast<uint32_t>(scaled);
}

void CheckKeyword(const std::string& keyword) {
  if (!IsPngKeyword(keyword)) throw std::invalid_argument("'" + keyword + "' is not a PNG keyword");
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::size_t RowBytes(const PngPixels& pixels) {
  return static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.channels) *
         static_cast<std::size_t>(pixels.bitsPerSample / 8);
}

// The rows of a band and the one above it, in the file's byte order (16-bit
// samples most significant first), for the filters to read.
const uint8_t* BandRows(const PngPixels& pixels, int firstRow, int endRow,
                        std::vector<uint8_t>& rows) {
  const std::size_t rowBytes = RowBytes(pixels);
  const int above = firstRow > 0 ? 1 : 0;
  rows.resize(rowBytes * static_cast<std::size_t>(endRow - firstRow + 1));
  // The first row of the image is filtered against zeros.
  uint8_t* const first = rows.data() + rowBytes * static_cast<std::size_t>(1 - above);
  if (!above) std::fill(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(rowBytes), 0);
  pixels.fillRows(firstRow - above, endRow, reinterpret_cast<std::byte*>(first));
  if (pixels.bitsPerSample == 16) {
    for (uint8_t* at = first; at < rows.data() + rows.size(); at += 2) {
      uint16_t sample;
      std::memcpy(&sample, at, 2);
      at[0] = static_cast<uint8_t>(sample >> 8);
      at[1] = static_cast<uint8_t>(sample);
    }
  }
  return rows.data() + rowBytes;
}

// A band's chunk whole, and what the stream's checksum needs of it.
struct Band {
  std::vector<uint8_t> chunk;
  uint32_t adler32 = 1;
  std::size_t filteredBytes = 0;
};

// A band's chunk: IDAT, or fdAT opening with `*sequence`.
void EncodeBand(const PngPixels& pixels, int firstRow, int endRow, const CompressionPlan& plan,
                const uint32_t* sequence, Band& band) {
  thread_local std::vector<uint8_t> rows;
  thread_local std::vector<uint8_t> filtered;
  const std::size_t rowBytes = RowBytes(pixels);
  const int pixelBytes = pixels.channels * pixels.bitsPerSample / 8;
  const std::size_t stride = rowBytes + 1;
  const uint8_t* row = BandRows(pixels, firstRow, endRow, rows);
  filtered.resize(stride * static_cast<std::size_t>(endRow - firstRow));
  for (int y = 0; y < endRow - firstRow; ++y, row += rowBytes) {
    const PngRowPair pair{row, row - rowBytes, rowBytes, pixelBytes};
    FilterRow(ChooseFilter(plan.filters, pair), pair,
              filtered.data() + stride * static_cast<std::size_t>(y));
  }
  band.filteredBytes = filtered.size();
  band.adler32 = Adler32(filtered.data(), filtered.size());

  // Deflate wants room for the worst case; the band keeps only what it used,
  // so a frame holds about its file's size, not its pixels' twice over.
  thread_local std::vector<uint8_t> chunk;
  chunk.assign({0, 0, 0, 0, 'I', 'D', 'A', 'T'});
  if (sequence) {
    std::memcpy(chunk.data() + 4, "fdAT", 4);
    AppendBigEndian32(*sequence, chunk);
  }
  if (firstRow == 0) {
    const auto header = ZlibStreamHeader(plan.effort);
    chunk.insert(chunk.end(), header.begin(), header.end());
  }
  const std::size_t segmentStart = chunk.size();
  AppendDeflateSegment(filtered.data(), filtered.size(), plan.effort, chunk);
  if (plan.smooth && (chunk.size() - segmentStart) * kSmoothShare < filtered.size()) {
    thread_local std::vector<uint8_t> again;
    again.clear();
    AppendDeflateSegment(filtered.data(), filtered.size(), *plan.smooth, again);
    if (again.size() < chunk.size() - segmentStart) {
      chunk.resize(segmentStart);
      chunk.insert(chunk.end(), again.begin(), again.end());
    }
  }
  const std::size_t length = chunk.size() - 8;
  if (length > kLargestPngNumber) throw std::invalid_argument("a band too large for a PNG chunk");
  PutBigEndian32(static_cast<uint32_t>(length), chunk.data());
  band.chunk.reserve(chunk.size() + 4);
  band.chunk.assign(chunk.begin(), chunk.end());
  AppendBigEndian32(PngChunkCrc(band.chunk.data() + 4, band.chunk.size() - 4), band.chunk);
}

}  // namespace

bool IsPngKeyword(const std::string& keyword) {
  const bool printable =
      std::all_of(keyword.begin(), keyword.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  return !keyword.empty() && keyword.size() <= 79 && printable && keyword.front() != ' ' &&
         keyword.back() != ' ' && keyword.find("  ") == std::string::npos;
}

void AppendBigEndian32(uint32_t value, std::vector<uint8_t>& out) {
  uint8_t bytes[4];
  PutBigEndian32(value, bytes);
  out.insert(out.end(), bytes, bytes + 4);
}

void AppendChunk(const char (&type)[5], const std::vector<uint8_t>& data,
                 std::vector<uint8_t>& out) {
  AppendBigEndian32(static_cast<uint32_t>(data.size()), out);
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  AppendBigEndian32(PngChunkCrc(out.data() + typeAt, out.size() - typeAt), out);
}

void AppendMetadataChunks(const PngMetadata& metadata, std::vector<uint8_t>& out) {
  // A profile and the sRGB chunk both say what the colours mean; PNG allows
  // one, and the profile is the more exact.
  if (!metadata.iccProfile.empty()) {
    CheckKeyword(metadata.iccName);
    std::vector<uint8_t> data = Bytes(metadata.iccName);
    data.push_back(0);  // end of the name
    data.push_back(0);  // deflate
    std::vector<uint8_t> packed =
        ZlibCompress(metadata.iccProfile.data(), metadata.iccProfile.size(), 9);
    // libpng takes the first 81 bytes for the name before it looks for the
    // profile, and drops the chunk when fewer than 11 are left: a profile
    // that packs smaller than that is stored as it is.
    if (data.size() + packed.size() < kShortestIccpChunk) {
      packed = ZlibCompress(metadata.iccProfile.data(), metadata.iccProfile.size(), 0);
    }
    data.insert(data.end(), packed.begin(), packed.end());
    AppendChunk("iCCP", data, out);
  } else if (metadata.srgbIntent) {
    if (*metadata.srgbIntent < 0 || *metadata.srgbIntent > 3) {
      throw std::invalid_argument("sRGB rendering intent must be 0 to 3");
    }
    AppendChunk("sRGB", {static_cast<uint8_t>(*metadata.srgbIntent)}, out);
  }
  if (metadata.gamma) {
    std::vector<uint8_t> data;
    AppendBigEndian32(HundredThousandths(*metadata.gamma, "gamma"), data);
    AppendChunk("gAMA", data, out);
  }
  if (metadata.chromaticities) {
    std::vector<uint8_t> data;
    for (const double value : *metadata.chromaticities) {
      AppendBigEndian32(HundredThousandths(value, "chromaticity"), data);
    }
    AppendChunk("cHRM", data, out);
  }
  if (metadata.resolution) {
    std::vector<uint8_t> data;
    AppendBigEndian32(metadata.resolution->x, data);
    AppendBigEndian32(metadata.resolution->y, data);
    data.push_back(metadata.resolution->perMetre ? 1 : 0);
    AppendChunk("pHYs", data, out);
  }
  for (const PngText& text : metadata.texts) {
    CheckKeyword(text.keyword);
    std::vector<uint8_t> data = Bytes(text.keyword);
    data.push_back(0);
    const bool ascii = std::all_of(text.text.begin(), text.text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
      // Not compressed, no language, no translated keyword.
      data.insert(data.end(), {0, 0, 0, 0});
    }
    data.insert(data.end(), text.text.begin(), text.text.end());
    AppendChunk(ascii ? "tEXt" : "iTXt", data, out);
  }
}

void CheckLayout(const PngPixels& pixels, int compression) {
  if (pixels.width <= 0 || pixels.height <= 0) throw std::invalid_argument("an empty image");
  if (pixels.channels < 1 || pixels.channels > 4) {
    throw std::invalid_argument("PNG holds 1 to 4 channels, not " +
                                std::to_string(pixels.channels));
  }
  if (pixels.bitsPerSample != 8 && pixels.bitsPerSample != 16) {
    throw std::invalid_argument("PNG holds 8 or 16 bits a sample here, not " +
                                std::to_string(pixels.bitsPerSample));
  }
  if (compression < kFastestPngCompression || compression > kSmallestPngCompression) {
    throw std::invalid_argument("compression must be 0 to 9");
  }
}

std::vector<uint8_t> PngFileHead(const PngPixels& pixels) {
  std::vector<uint8_t> head(kPngSignature.begin(), kPngSignature.end());
  std::vector<uint8_t> header;
  AppendBigEndian32(static_cast<uint32_t>(pixels.width), header);
  AppendBigEndian32(static_cast<uint32_t>(pixels.height), header);
  header.insert(header.end(), {static_cast<uint8_t>(pixels.bitsPerSample),
                               PngColourTypeOf(pixels.channels), 0, 0, 0});
  AppendChunk("IHDR", header, head);
  return head;
}

void WritePixelChunks(int descriptor, const PngPixels& pixels, int compression,
                      util::ThreadPool* pool, uint32_t* sequence) {
  if (!pixels.fillRows) throw std::invalid_argument("no rows to write");
  const CompressionPlan& plan = kPlans[compression];
  const std::size_t stride = RowBytes(pixels) + 1;
  const int bandRows = static_cast<int>(
      std::clamp<std::size_t>(kBandBytes / stride, 1, static_cast<std::size_t>(pixels.height)));
  const int bandCount = (pixels.height + bandRows - 1) / bandRows;
  const uint32_t firstSequence = sequence ? *sequence : 0;
  std::vector<Band> bands(static_cast<std::size_t>(bandCount));
  const auto encode = [&](int64_t begin, int64_t end) {
    for (int64_t index = begin; index < end; ++index) {
      const int firstRow = static_cast<int>(index) * bandRows;
      const uint32_t bandSequence = firstSequence + static_cast<uint32_t>(index);
      EncodeBand(pixels, firstRow, std::min(pixels.height, firstRow + bandRows), plan,
                 sequence ? &bandSequence : nullptr, bands[static_cast<std::size_t>(index)]);
    }
  };
  if (pool) {
    pool->ParallelFor(bandCount, 1, encode);
  } else {
    encode(0, bandCount);
  }

  uint32_t adler32 = bands.front().adler32;
  for (std::size_t i = 1; i < bands.size(); ++i) {
    adler32 = CombineAdler32(adler32, bands[i].adler32, bands[i].filteredBytes);
  }
  const auto streamEnd = ZlibStreamEnd(adler32);
  std::vector<uint8_t> end;
  if (sequence) {
    AppendBigEndian32(firstSequence + static_cast<uint32_t>(bandCount), end);
    *sequence = firstSequence + static_cast<uint32_t>(bandCount) + 1;
  }
  end.insert(end.end(), streamEnd.begin(), streamEnd.end());
  std::vector<uint8_t> tail;
  AppendChunk(sequence ? "fdAT" : "IDAT", end, tail);

  for (const Band& band : bands) WriteAll(descriptor, band.chunk);
  WriteAll(descriptor, tail);
}

void WriteAll(int descriptor, const std::vector<uint8_t>& bytes) {
  const uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(descriptor, at, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write");
    }
    // A write that takes nothing has no errno; a full disk is what it means.
    if (written == 0) throw std::system_error(ENOSPC, std::generic_category(), "write");
    at += written;
    left -= static_cast<std::size_t>(written);
  }
}

void WritePng(int descriptor, const PngPixels& pixels, const PngMetadata& metadata, int compression,
              util::ThreadPool* pool) {
  CheckLayout(pixels, compression);
  if (!pixels.fillRows) throw std::invalid_argument("no rows to write");
  std::vector<uint8_t> head = PngFileHead(pixels);
  AppendMetadataChunks(metadata, head);
  WriteAll(descriptor, head);
  WritePixelChunks(descriptor, pixels, compression, pool, nullptr);
  std::vector<uint8_t> tail;
  AppendChunk("IEND", {}, tail);
  WriteAll(descriptor, tail);
}

}  // namespace facetta::png
