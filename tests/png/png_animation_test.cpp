// Animated PNGs from other writers read frame by frame and compared pixel for
// pixel with the frames their own compositing gives; the codec's animations
// read back by PIL, ffmpeg and libpng; and damaged animations refused with a
// complaint.
#include "imageio/png/png_animation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "imageio/png/png_chunks.h"
#include "tests/png/codec_fixtures.h"
#include "tests/support/png_frames.h"
#include "tests/support/scratch_folder.h"
#include "util/thread_pool.h"

namespace facetta::test {
namespace {

using png::AnimatedPngReader;
using png::AnimatedPngWriter;
using png::AnimationFrameTiming;
using png::PngLayout;

// True only for exit status 0. The shell reports a missing program as a failure too, so this also
// serves to probe for tools. Output is discarded, so results have to come back through files.
bool Succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A Python with PIL: the system's, which a user's own Python may stand before.
std::string PythonWithPil() {
  // An empty result means neither has PIL. The reader's tests then skip, while the writer's test
  // only leaves out its PIL part.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    if (Succeeds(std::string(python) + " -c 'import PIL.PngImagePlugin'")) return python;
  }
  return "";
}

// A macro set by the build: the path of the script that Python runs with `write` to make a file
// and with `frames` to decode one.
std::string Fixtures() { return FACETTA_APNG_FIXTURES; }

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What PIL makes of a file: its frames' samples, plays and durations.
struct Expected {
  // Stays 0 when PIL could not decode the file, which the callers' checks on the number of frames
  // turn into a failure.
  int frames = 0;
  int plays = 0;
  std::vector<int> durationsMs;
  std::vector<uint8_t> samples;
};

Expected PilFrames(const std::string& python, const std::string& path) {
  Expected expected;
  const std::string out = path + ".pil";
  // The script leaves two files beside the PNG: the numbers in .pil.txt and the samples of all
  // frames in .pil.raw.
  if (!Succeeds(python + " " + Fixtures() + " frames " + path + " " + out)) return expected;
  std::ifstream text(out + ".txt");
  text >> expected.frames >> expected.plays;
  // After the two counts, the rest of the text is one duration per frame, read until no number
  // follows.
  for (int ms = 0; text >> ms;) expected.durationsMs.push_back(ms);
  expected.samples = FileBytes(out + ".raw");
  return expected;
}

int Milliseconds(AnimationFrameTiming timing) {
  // Rounds to the nearest millisecond: 2/3 s gives (2000 + 1) / 3 = 667. The denominator must not
  // be 0; the reader reports a stored 0 as 100.
  return static_cast<int>((timing.delayNumerator * 1000 + timing.delayDenominator / 2) /
                          timing.delayDenominator);
}

// Every frame the reader gives, one after another.
std::vector<uint8_t> AllFrames(AnimatedPngReader& reader) {
  std::vector<uint8_t> all;
  for (int frame = 0; frame < reader.frames(); ++frame) {
    // Stops at the first frame that cannot be read. The samples returned are then too few, so the
    // caller's comparison fails as well.
    if (!reader.SeekFrame(frame)) {
      ADD_FAILURE() << "frame " << frame << ": " << reader.complaint();
      return all;
    }
    const auto* canvas = reinterpret_cast<const uint8_t*>(reader.canvas().data());
    all.insert(all.end(), canvas, canvas + reader.canvas().size());
  }
  return all;
}

// Samples with the colour of every clear pixel zeroed, for writers that keep
// what no one sees (PIL shows a first frame blended over as it was stored).
std::vector<uint8_t> Visible(std::vector<uint8_t> samples, const PngLayout& layout) {
  // Grey and RGB have odd channel counts and no alpha. With 2 or 4 channels, alpha is the last
  // sample of the pixel.
  if (layout.channels % 2 != 0) return samples;
  const std::size_t sampleBytes = static_cast<std::size_t>(layout.bitsPerSample / 8);
  const std::size_t pixelBytes = sampleBytes * static_cast<std::size_t>(layout.channels);
  for (std::size_t at = 0; at + pixelBytes <= samples.size(); at += pixelBytes) {
    // In 16-bit RGBA a pixel has 8 bytes and a sample 2, so alpha starts at byte 6.
    const auto alpha = samples.begin() + static_cast<std::ptrdiff_t>(at + pixelBytes - sampleBytes);
    // Every byte of the alpha must be 0: a 16-bit alpha of 0x0001 is not clear, and its colour is
    // kept.
    if (std::all_of(alpha, alpha + static_cast<std::ptrdiff_t>(sampleBytes),
                    [](uint8_t b) { return b == 0; })) {
      std::fill(samples.begin() + static_cast<std::ptrdiff_t>(at), alpha, 0);
    }
  }
  return samples;
}

// The reader's 16-bit samples are in the machine's byte order, while a PNG stores them big-endian.
// ffmpeg's raw format therefore needs the suffix of this machine.
const char* const kLittleOrBig = std::endian::native == std::endian::little ? "le" : "be";

// A case with a pilCase is written and decoded by PIL. The others leave it empty and use the
// ffmpeg fields instead.
struct OtherWriterCase {
  const char* label;
  // Writes anim.png in the folder; PIL cases by the fixtures script.
  std::string pilCase;
  std::string ffmpegArguments;
  // ffmpeg cases: the raw frames of the same source, in the canvas's layout,
  // and what the file was written with.
  std::string ffmpegRawFormat;
  PngLayout layout;
  // For ffmpeg cases only; for PIL cases the numbers come from PilFrames.
  int frames = 0, plays = 0, durationMs = 0;
};

TEST(AnimatedPngReader, FramesOfOtherWritersAreTheirOwnCompositing) {
  const std::string python = PythonWithPil();
  if (python.empty()) GTEST_SKIP() << "no python3 with PIL";
  if (!Succeeds("ffmpeg -version")) GTEST_SKIP() << "no ffmpeg";
  // The same source is generated twice, once as an animation and once as raw frames, so it must be
  // reproducible. Five frames a second make each last 200 ms.
  const std::string testsrc = "-f lavfi -i testsrc=size=32x24:rate=5 -frames:v 4 ";
  const std::vector<OtherWriterCase> cases = {
      {"PIL RGBA, every dispose and blend, partial rectangles", "rgba-ops", "", "", {}, 0, 0, 0},
      {"PIL RGBA, the first frame disposed of to the previous",
       "rgba-previous-first",
       "",
       "",
       {},
       0,
       0,
       0},
      {"PIL grey and alpha", "la-ops", "", "", {}, 0, 0, 0},
      {"PIL RGB, blending over is the source", "rgb", "", "", {}, 0, 0, 0},
      {"PIL grey", "grey", "", "", {}, 0, 0, 0},
      {"PIL with an image outside the animation", "rgba-default-image", "", "", {}, 0, 0, 0},
      {"ffmpeg RGB, played forever",
       "",
       testsrc + "-pix_fmt rgb24 -plays 0",
       "rgb24",
       {32, 24, 3, 8},
       4,
       0,
       200},
      {"ffmpeg RGBA, played twice",
       "",
       testsrc + "-pix_fmt rgba -plays 2",
       "rgba",
       {32, 24, 4, 8},
       4,
       2,
       200},
      {"ffmpeg 16-bit RGBA",
       "",
       testsrc + "-pix_fmt rgba64be -plays 1",
       std::string("rgba64") + kLittleOrBig,
       {32, 24, 4, 16},
       4,
       1,
       200},
      {"ffmpeg 16-bit grey",
       "",
       testsrc + "-pix_fmt gray16be -plays 1",
       std::string("gray16") + kLittleOrBig,
       {32, 24, 1, 16},
       4,
       1,
       200},
  };
  for (const OtherWriterCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFolder folder;
    const std::string path = folder / "anim.png";
    Expected expected;
    if (!c.pilCase.empty()) {
      ASSERT_TRUE(Succeeds(python + " " + Fixtures() + " write " + c.pilCase + " " + path));
      // PIL decodes the file it has just written, so the reference is PIL's own compositing, not
      // the images it was given.
      expected = PilFrames(python, path);
    } else {
      ASSERT_TRUE(Succeeds("ffmpeg -y " + c.ffmpegArguments + " -f apng " + path));
      const std::string raw = folder / "source.raw";
      // The raw frames come straight from the source and never pass through a PNG, so they do not
      // depend on any PNG decoder.
      ASSERT_TRUE(Succeeds("ffmpeg -y " + testsrc + "-f rawvideo -pix_fmt " + c.ffmpegRawFormat +
                           " " + raw));
      expected = {c.frames, c.plays,
                  std::vector<int>(static_cast<std::size_t>(c.frames), c.durationMs),
                  FileBytes(raw)};
    }
    // Catches a PIL run that failed and left 0 frames, and makes sure that frame 1 exists for the
    // seek back at the end.
    ASSERT_GT(expected.frames, 1);
    const std::unique_ptr<AnimatedPngReader> reader = AnimatedPngReader::Open(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->complaint(), "");
    // PIL cases carry no layout to compare with.
    if (c.pilCase.empty()) {
      EXPECT_EQ(reader->layout().channels, c.layout.channels);
      EXPECT_EQ(reader->layout().bitsPerSample, c.layout.bitsPerSample);
    }
    // An ASSERT, since the timings and samples below are matched frame by frame.
    ASSERT_EQ(reader->frames(), expected.frames);
    EXPECT_EQ(reader->plays(), expected.plays);
    std::vector<int> durations;
    for (int frame = 0; frame < reader->frames(); ++frame) {
      durations.push_back(Milliseconds(reader->timing(frame)));
    }
    EXPECT_EQ(durations, expected.durationsMs);
    // Both sides are cleaned the same way: colour under zero alpha may differ between decoders
    // without being an error.
    EXPECT_EQ(Visible(AllFrames(*reader), reader->layout()),
              Visible(expected.samples, reader->layout()));
    // Back to an earlier frame starts over from the first.
    ASSERT_TRUE(reader->SeekFrame(1));
    // AllFrames left the reader at the last frame, so the seek to 1 went backwards. Frame 1 starts
    // one canvas into the samples: 32 * 24 * 4 = 3072 bytes for 8-bit RGBA of this size.
    const std::size_t frameBytes = reader->canvas().size();
    EXPECT_EQ(
        0, std::memcmp(reader->canvas().data(), expected.samples.data() + frameBytes, frameBytes));
  }
}

// Straight alpha over a pixel neither clear nor opaque, as the animated PNG
// rules compute it: colour (s * sa * 255 + d * (255 - sa) * da) / (sa * 255 +
// (255 - sa) * da), alpha that sum over 255.
TEST(AnimatedPngReader, BlendsTranslucentPixelsOverTranslucentOnes) {
  ScratchFolder folder;
  const std::string path = folder / "over.png";
  // Makes the image data of a one-pixel frame: a row compressed with zlib, put into an IDAT for
  // the first frame and an fdAT for later ones.
  const auto frameData = [](const std::vector<uint8_t>& pixel, uint32_t sequence, bool first) {
    // Each row of a PNG begins with its filter type; 0 leaves the samples as they are.
    std::string rows(1, '\0');
    rows.append(pixel.begin(), pixel.end());
    // Room for the worst case, cut to the true size after compressing, because the chunk's length
    // must match the stream.
    std::string stream(compressBound(rows.size()), '\0');
    uLongf size = stream.size();
    compress(reinterpret_cast<Bytef*>(stream.data()), &size,
             reinterpret_cast<const Bytef*>(rows.data()), rows.size());
    stream.resize(size);
    std::string number(4, '\0');
    for (int i = 0; i < 4; ++i)
      number[static_cast<std::size_t>(i)] = static_cast<char>(sequence >> (24 - 8 * i));
    // An IDAT has no sequence number, so `sequence` is ignored for the first frame.
    return first ? ChunkBytes("IDAT", stream) : ChunkBytes("fdAT", number + stream);
  };
  // Only the low byte of each big-endian field is set, which is enough for the small values used
  // here. Offsets and delay numerator stay 0.
  const auto control = [](uint32_t sequence, uint8_t blend) {
    std::string data(26, '\0');
    data[3] = static_cast<char>(sequence);
    data[7] = data[11] = 1;  // 1 by 1
    data[23] = 100;
    // 0 replaces the canvas, 1 blends over it.
    data[25] = static_cast<char>(blend);
    return ChunkBytes("fcTL", data);
  };
  std::vector<uint8_t> file(png::kPngSignature.begin(), png::kPngSignature.end());
  const auto add = [&](const std::vector<uint8_t>& chunk) {
    file.insert(file.end(), chunk.begin(), chunk.end());
  };
  // The lengths are given because the literals contain zero bytes, at which a plain C string would
  // end. This header says 1 by 1, 8 bits a sample, RGBA.
  add(ChunkBytes("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 13)));
  add(ChunkBytes("acTL", std::string("\0\0\0\2\0\0\0\0", 8)));
  // One sequence runs through fcTL and fdAT chunks together: 0 and 1 for the two controls, 2 for
  // the fdAT. The IDAT between them takes no number.
  add(control(0, 0));
  add(frameData({200, 100, 0, 100}, 0, true));
  add(control(1, 1));
  add(frameData({0, 50, 250, 150}, 2, false));
  add(ChunkBytes("IEND", ""));
  PutFile(path, file);
  const std::unique_ptr<AnimatedPngReader> reader = AnimatedPngReader::Open(path);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->SeekFrame(1)) << reader->complaint();
  // u = 150 * 255 = 38250, v = 105 * 100 = 10500, u + v = 48750.
  const std::vector<std::byte> want = {std::byte{200 * 10500 / 48750},
                                       std::byte{(50 * 38250 + 100 * 10500) / 48750},
                                       std::byte{250 * 38250 / 48750}, std::byte{48750 / 255}};
  // The integer divisions give 43, 60, 196 and 191. Green is 60.77 before truncation, so a reader
  // that rounds to the nearest would give 61 and fail.
  EXPECT_EQ(reader->canvas(), want);
}

struct WriterCase {
  const char* label;
  // `plays` of 0 means forever. `compression` is the zlib level, where 0 stores the data
  // uncompressed.
  int width, height, channels, bits, frames, plays, compression;
};

TEST(AnimatedPngWriter, OtherReadersSeeEveryFrameItsDelayAndThePlays) {
  const std::string python = PythonWithPil();
  // Given to the writer, whose output must be right with several threads at work.
  util::ThreadPool pool(4);
  const std::vector<WriterCase> cases = {
      {"RGBA, frames of several bands", 300, 300, 4, 8, 3, 0, 6},
      {"RGB, stored", 17, 9, 3, 8, 2, 3, 0},
      {"grey and alpha", 8, 5, 2, 8, 4, 1, 9},
      {"grey", 5, 7, 1, 8, 2, 2, 1},
      {"16-bit RGBA", 21, 13, 4, 16, 3, 0, 6},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFolder folder;
    const std::string path = folder / "written.png";
    std::vector<Frame> frames;
    std::vector<AnimationFrameTiming> timings;
    std::vector<uint8_t> all;
    {
      // The writer works on a descriptor that the test opens and closes. The block around it ends
      // the writing before any reader opens the file.
      const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(descriptor, 0);
      AnimatedPngWriter writer(descriptor, {c.width, c.height, c.channels, c.bits}, c.frames,
                               c.plays, {}, c.compression, &pool);
      for (int k = 0; k < c.frames; ++k) {
        // Frames that differ in every sample.
        frames.push_back(MakeFrame(c.width, c.height, c.channels, c.bits));
        // Adds 29 * k to every byte, wrapping at 256: frame 0 is unchanged, frame 1 moves by 29,
        // frame 2 by 58. Frames swapped or repeated by the writer would show.
        for (uint8_t& sample : frames.back().samples)
          sample = static_cast<uint8_t>(sample + 29 * k);
        // The delays are 1/0, 2/25, 3/0 and 4/25. A denominator of 0 stands for hundredths of a
        // second, so they last 10, 80, 30 and 160 ms.
        timings.push_back({static_cast<uint16_t>(k + 1), static_cast<uint16_t>(k % 2 ? 25 : 0)});
        writer.AddFrame(frames.back().pixels().fillRows, timings.back());
        all.insert(all.end(), frames.back().samples.begin(), frames.back().samples.end());
      }
      // Finish completes the file and so has to run while the descriptor is still open.
      writer.Finish();
      close(descriptor);
    }

    // libpng sees the first frame as the still.
    png_image still{};
    // libpng refuses the structure unless the version is set and the rest is zero.
    still.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&still, path.c_str()));
    const std::vector<uint8_t> fileOrder = frames[0].FileOrder();
    // The format libpng chose from the header is left as it is, so the size and the samples follow
    // the file's own channels.
    std::vector<uint8_t> first(PNG_IMAGE_SIZE(still));
    ASSERT_TRUE(png_image_finish_read(&still, nullptr, first.data(), 0, nullptr));
    if (c.bits == 8) {
      EXPECT_EQ(first, frames[0].samples);
    } else {
      EXPECT_EQ(first.size(), frames[0].samples.size());  // libpng's linear 16 bits, not the file's
    }

    // The codec's own reader, every frame and delay.
    const std::unique_ptr<AnimatedPngReader> reader = AnimatedPngReader::Open(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->complaint(), "");
    ASSERT_EQ(reader->frames(), c.frames);
    EXPECT_EQ(reader->plays(), c.plays);
    for (int k = 0; k < c.frames; ++k) {
      AnimationFrameTiming want = timings[static_cast<std::size_t>(k)];
      // The reader reports a stored denominator of 0 as the 100 it stands for, so callers can
      // divide by it.
      if (want.delayDenominator == 0) want.delayDenominator = 100;
      EXPECT_EQ(reader->timing(k), want);
    }
    EXPECT_EQ(AllFrames(*reader), all);

    // PIL's samples are compared for 8-bit files only; the 16-bit one goes to ffmpeg below.
    if (c.bits == 8 && !python.empty()) {
      const Expected pil = PilFrames(python, path);
      EXPECT_EQ(pil.frames, c.frames);
      EXPECT_EQ(pil.plays, c.plays);
      std::vector<int> durations;
      for (const AnimationFrameTiming& timing : timings) {
        // Exact for the delays used here: 2 * 1000 / 25 = 80 and 3 * 1000 / 100 = 30.
        durations.push_back(timing.delayNumerator * 1000 /
                            (timing.delayDenominator ? timing.delayDenominator : 100));
      }
      EXPECT_EQ(pil.durationsMs, durations);
      EXPECT_EQ(pil.samples, all);
    }
    // The format below is fixed to RGBA, which fits the only 16-bit case. A 16-bit case with other
    // channels would need a format of its own.
    if (c.bits == 16 && Succeeds("ffmpeg -version")) {
      const std::string raw = folder / "ffmpeg.raw";
      // Passthrough gives one raw frame for each stored one. Otherwise ffmpeg may repeat or drop
      // frames to even out the differing delays, and the sizes would not match.
      ASSERT_TRUE(Succeeds("ffmpeg -y -i " + path +
                           " -fps_mode passthrough -f rawvideo -pix_fmt rgba64" + kLittleOrBig +
                           " " + raw));
      EXPECT_EQ(FileBytes(raw), all);
    }
  }
}

// Sets the four bytes at `at` to `value`, big-endian, and the chunk's CRC anew.
void Renumber(std::vector<uint8_t>& file, const ChunkSpan& chunk, std::size_t at, uint32_t value) {
  // `at` is an offset in the file, not in the chunk, and its four bytes must lie within the
  // chunk's data. Any four-byte field can be set this way, not only sequence numbers.
  png::PutBigEndian32(value, file.data() + at);
  // The CRC runs over the type and the data, hence from at + 4 for length + 4 bytes. With it
  // renewed, a complaint must come from the value and not from the checksum.
  png::PutBigEndian32(png::PngChunkCrc(file.data() + chunk.at + 4, chunk.length + 4),
                      file.data() + chunk.dataAt() + chunk.length);
}

TEST(AnimatedPngReader, DamagedAnimationsGiveAComplaint) {
  const std::string python = PythonWithPil();
  if (python.empty()) GTEST_SKIP() << "no python3 with PIL";
  ScratchFolder folder;
  const std::string sound = folder / "sound.png";
  ASSERT_TRUE(Succeeds(python + " " + Fixtures() + " write rgba-ops " + sound));
  const std::vector<uint8_t> file = FileBytes(sound);
  // The spans describe the sound file. They fit each damaged copy because every damage starts from
  // the same bytes.
  const std::vector<ChunkSpan> chunks = ChunksOf(file);
  const auto nth = [&](const std::string& type, int n) {
    for (const ChunkSpan& chunk : chunks) {
      // Counts from 0, and `n` goes down only at chunks of the wanted type: nth("fdAT", 2) is the
      // third fdAT.
      if (chunk.type == type && n-- == 0) return chunk;
    }
    ADD_FAILURE() << "no " << type;
    return chunks.front();
  };
  struct Damage {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> apply;
  };
  // In an fcTL, byte 8 of the data starts the height and byte 12 the x offset; an acTL begins with
  // the number of frames. The CRC row flips a data bit and leaves the old checksum, whereas the
  // Renumber rows keep the checksum right.
  const std::vector<Damage> damages = {
      {"cut within an fdAT chunk", [&](auto& f) { f.resize(nth("fdAT", 2).dataAt() + 10); }},
      {"cut before IEND", [&](auto& f) { f.resize(nth("IEND", 0).at); }},
      {"cut within the IDAT", [&](auto& f) { f.resize(nth("IDAT", 0).dataAt() + 20); }},
      {"an fdAT numbered out of order",
       [&](auto& f) { Renumber(f, nth("fdAT", 1), nth("fdAT", 1).dataAt(), 9); }},
      {"an fcTL numbered again",
       [&](auto& f) { Renumber(f, nth("fcTL", 2), nth("fcTL", 2).dataAt(), 1); }},
      {"a rectangle past the canvas's right edge",
       [&](auto& f) { Renumber(f, nth("fcTL", 1), nth("fcTL", 1).dataAt() + 12, 18); }},
      {"a rectangle of no rows",
       [&](auto& f) { Renumber(f, nth("fcTL", 3), nth("fcTL", 3).dataAt() + 8, 0); }},
      {"more frames announced than there are",
       [&](auto& f) { Renumber(f, nth("acTL", 0), nth("acTL", 0).dataAt(), 7); }},
      {"a wrong fdAT CRC", [&](auto& f) { f[nth("fdAT", 3).dataAt() + 6] ^= 0x10; }},
      {"fdAT data that ends short",
       [&](auto& f) {
         const ChunkSpan chunk = nth("fdAT", 4);
         // The stream's last bytes and the Adler-32 gone, the chunk still sound.
         std::vector<uint8_t> shorter(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(chunk.at));
         // The data keeps the sequence number at its front. The 12 bytes dropped from its end are
         // the 4 of the Adler-32 and 8 of the compressed stream.
         const std::string data(
             f.begin() + static_cast<std::ptrdiff_t>(chunk.dataAt()),
             f.begin() + static_cast<std::ptrdiff_t>(chunk.dataAt() + chunk.length - 12));
         // ChunkBytes writes the shorter length and a matching CRC, so only inflating the data can
         // reveal the loss.
         const std::vector<uint8_t> cut = ChunkBytes("fdAT", data);
         shorter.insert(shorter.end(), cut.begin(), cut.end());
         // The chunks that followed are put back, so the file is whole again but for the one
         // stream.
         shorter.insert(shorter.end(), f.begin() + static_cast<std::ptrdiff_t>(chunk.end()),
                        f.end());
         f = shorter;
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    std::vector<uint8_t> damaged = file;
    damage.apply(damaged);
    const std::string path = folder / "damaged.png";
    PutFile(path, damaged);
    const std::unique_ptr<AnimatedPngReader> reader = AnimatedPngReader::Open(path);
    // A damaged animation still gives a reader; null is kept for files that are not this reader's
    // to read.
    ASSERT_NE(reader, nullptr);
    // Damage found at Open leaves the frames before it; the rest is found
    // by seeking.
    for (int frame = 0; frame < reader->frames(); ++frame) reader->SeekFrame(frame);
    // The loop goes on seeking after a failure, so the complaint must also outlast later seeks.
    EXPECT_NE(reader->complaint(), "");
  }
}

TEST(AnimatedPngReader, FilesWithoutAnAnimationOrOfOtherLayoutsAreLeftToOthers) {
  if (!Succeeds("ffmpeg -version")) GTEST_SKIP() << "no ffmpeg";
  ScratchFolder folder;
  // The still case adds a second -frames:v, and ffmpeg goes by the last one given, so that file
  // holds a single image.
  const std::string testsrc = "ffmpeg -y -f lavfi -i testsrc=size=16x8:rate=5 -frames:v 2 ";
  const struct {
    const char* label;
    std::string command;
  } cases[] = {
      {"a still PNG", testsrc + "-frames:v 1 -f image2 "},
      {"a palette", testsrc + "-pix_fmt pal8 -f apng "},
      {"1 bit a sample", testsrc + "-pix_fmt monob -f apng "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = folder / "other.png";
    // The file must have been written first, so that the null below tells of its content. Each
    // command overwrites the file of the case before.
    ASSERT_TRUE(Succeeds(c.command + path));
    // Null means "not for this reader", without a complaint, so a caller can tell such a file from
    // a damaged animation.
    EXPECT_EQ(AnimatedPngReader::Open(path), nullptr);
  }
}

}  // namespace
}  // namespace facetta::test
