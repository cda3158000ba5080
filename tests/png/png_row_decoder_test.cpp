// The codec's own decoder on the encoder's files: every layout, strips of
// several sizes, read whole or in the two stages a reader runs on two
// threads; and files cut short or damaged in their pixel data.
#include "imageio/png/png_row_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/png/codec_fixtures.h"
#include "tests/support/png_frames.h"
#include "tests/support/scratch_folder.h"
#include "util/thread_pool.h"

namespace facetta::test {
namespace {

using png::PngLayout;
using png::PngRowDecoder;

enum class Reading { kWhole, kStaged };

struct Decoded {
  bool opened = false;
  bool read = false;
  std::string complaint;
  std::vector<uint8_t> samples;
};

PngLayout LayoutOf(const Frame& frame) {
  return {frame.width, frame.height, frame.channels, frame.bits};
}

Decoded Decode(const std::string& path, const Frame& frame, int stripRows, Reading reading) {
  Decoded decoded;
  const std::unique_ptr<PngRowDecoder> decoder = PngRowDecoder::Open(path, LayoutOf(frame));
  if (!decoder) return decoded;
  decoded.opened = true;
  decoded.samples.resize(frame.samples.size());
  const auto rowsOf = [&](int strip) {
    return std::min(stripRows, frame.height - strip * stripRows);
  };
  const auto into = [&](int strip) {
    return reinterpret_cast<std::byte*>(decoded.samples.data()) +
           frame.rowBytes() * static_cast<std::size_t>(strip * stripRows);
  };
  const int strips = (frame.height + stripRows - 1) / stripRows;
  bool sound = true;
  if (reading == Reading::kWhole) {
    for (int strip = 0; strip < strips && sound; ++strip) {
      sound = decoder->ReadRows(rowsOf(strip), into(strip));
    }
  } else {
    // Strip k is inflated before strip k - 1 is unfiltered, each in a buffer
    // of its own, and the stream is finished before the last is unfiltered.
    std::vector<uint8_t> filtered[2];
    for (int strip = 0; strip <= strips && sound; ++strip) {
      sound = strip < strips ? decoder->InflateRows(rowsOf(strip), filtered[strip % 2])
                             : decoder->FinishStream();
      if (sound && strip > 0) {
        sound =
            decoder->UnfilterRows(rowsOf(strip - 1), filtered[(strip - 1) % 2], into(strip - 1));
      }
    }
  }
  decoded.read = sound;
  decoded.complaint = decoder->complaint();
  return decoded;
}

TEST(PngRowDecoder, ReadsWhatTheEncoderWroteInStripsAndInStages) {
  util::ThreadPool pool(4);
  ScratchFolder folder;
  const std::string path = folder / "frame.png";
  for (const FrameCase& c : FrameCases()) {
    SCOPED_TRACE(c.label);
    const Frame frame = MakeFrame(c.width, c.height, c.channels, c.bits);
    PutFile(path, EncodedPng(frame, {}, c.compression, &pool));
    for (const int stripRows : {1, 7, c.height}) {
      for (const Reading reading : {Reading::kWhole, Reading::kStaged}) {
        SCOPED_TRACE(testing::Message() << "strips of " << stripRows << " rows"
                                        << (reading == Reading::kStaged ? ", in stages" : ""));
        const Decoded decoded = Decode(path, frame, stripRows, reading);
        ASSERT_TRUE(decoded.opened);
        ASSERT_TRUE(decoded.read) << decoded.complaint;
        EXPECT_TRUE(decoded.samples == frame.samples);
      }
    }
    // A file unlike what the reader expects is left to another reader.
    const PngLayout layout = LayoutOf(frame);
    PngLayout wider = layout, taller = layout, otherChannels = layout, otherBits = layout;
    ++wider.width;
    ++taller.height;
    otherChannels.channels = layout.channels % 4 + 1;
    otherBits.bitsPerSample = 24 - layout.bitsPerSample;
    for (const PngLayout& wrong : {wider, taller, otherChannels, otherBits}) {
      EXPECT_EQ(PngRowDecoder::Open(path, wrong), nullptr);
    }
  }
}

// Where a file is cut or a byte of it flipped.
enum class Damage { kCut, kFlip };

struct DamageCase {
  const char* label;
  int width, height, channels, bits, compression;
  bool everyByte;  // else a few places in each IDAT chunk
};

TEST(PngRowDecoder, FileCutShortOrDamagedInItsPixelDataFailsWithAComplaint) {
  const DamageCase cases[] = {
      {"deflated", 7, 5, 2, 8, 6, true},
      {"stored, 16 bits", 5, 4, 3, 16, 0, true},
      {"deflated, in three bands", 257, 600, 4, 8, 6, false},
  };
  ScratchFolder folder;
  const std::string path = folder / "damaged.png";
  for (const DamageCase& c : cases) {
    const Frame frame = MakeFrame(c.width, c.height, c.channels, c.bits);
    const std::vector<uint8_t> png = EncodedPng(frame, {}, c.compression, nullptr);
    PutFile(path, png);
    const Decoded sound = Decode(path, frame, 2, Reading::kWhole);
    ASSERT_TRUE(sound.read) << c.label << ": " << sound.complaint;
    std::vector<ChunkSpan> idats;
    for (const ChunkSpan& chunk : ChunksOf(png)) {
      if (chunk.type == "IDAT") idats.push_back(chunk);
    }
    ASSERT_GE(idats.size(), 2u);
    // The last rows' data ends with the last band, before the chunk that
    // closes the stream; a deflated band puts a few bytes of flushing after
    // its last symbol.
    const std::size_t rowsEnd = idats[idats.size() - 2].end() - 4 - 8;

    std::vector<std::size_t> places;
    for (const ChunkSpan& idat : idats) {
      if (c.everyByte) {
        for (std::size_t at = idat.at; at < idat.end(); ++at) places.push_back(at);
      } else {
        places.insert(places.end(),
                      {idat.at, idat.at + 4, idat.dataAt(), idat.dataAt() + idat.length / 2,
                       idat.end() - 5, idat.end() - 4});
      }
    }
    for (const Damage damage : {Damage::kCut, Damage::kFlip}) {
      for (const std::size_t at : places) {
        for (const Reading reading : {Reading::kWhole, Reading::kStaged}) {
          SCOPED_TRACE(testing::Message()
                       << c.label << (damage == Damage::kCut ? ": cut at " : ": flipped at ") << at
                       << (reading == Reading::kStaged ? ", in stages" : ""));
          std::vector<uint8_t> damaged = png;
          if (damage == Damage::kCut) {
            damaged.resize(at);
          } else {
            damaged[at] = static_cast<uint8_t>(~damaged[at]);
          }
          PutFile(path, damaged);
          const Decoded decoded = Decode(path, frame, 2, reading);
          // Only a file cut or damaged before its pixel data starts is not
          // taken. Damage to an IDAT's data or CRC, and a cut before the last
          // rows' data ends, fail with a complaint; a read that still succeeds
          // (a chunk's length or type damaged, a cut past the last row) gives
          // every row as written.
          if (!decoded.opened) {
            EXPECT_LT(at, idats.front().dataAt());
            continue;
          }
          const ChunkSpan& idat = *std::find_if(
              idats.rbegin(), idats.rend(), [&](const ChunkSpan& chunk) { return chunk.at <= at; });
          const bool inDataOrCrc = at >= idat.dataAt();
          const bool mustFail = damage == Damage::kCut ? at < rowsEnd : inDataOrCrc;
          if (mustFail) {
            EXPECT_FALSE(decoded.read);
          }
          if (decoded.read) {
            EXPECT_TRUE(decoded.samples == frame.samples);
          } else {
            EXPECT_NE(decoded.complaint, "");
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace facetta::test
