/*
 * Reads an animated PNG into a canvas composited frame by frame, and writes one whose frames each
 * cover the whole canvas. On opening, Walk goes through the chunks once and notes each frame's
 * control data and where its pixel data lies, inflating nothing. SeekFrame then disposes of one
 * frame and draws the next until the wanted one stands on the canvas, with FrameChunks feeding
 * compressed bytes to a PngPixelStream. The writer needs its calls in order: construction,
 * AddFrame once for each announced frame, then Finish.
 */
#include "imageio/png/png_animation.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "imageio/png/png_chunk_writing.h"
#include "imageio/png/png_chunks.h"
#include "imageio/png/png_pixel_stream.h"
#include "util/resource_limits.h"

namespace facetta::png {

namespace {

// The most compressed bytes read from the file at once; a longer chunk comes in several parts.
constexpr std::size_t kInputBytes = std::size_t{256} << 10;
// Filtered bytes unfiltered and composited at a time.
constexpr std::size_t kStripBytes = std::size_t{256} << 10;
// The largest canvas taken, so that its samples and a row's inflating stay
// within what a buffer and the inflater count.
constexpr uint64_t kLargestCanvasBytes = uint64_t{1} << 36;

// Five 32-bit numbers (sequence, width, height, x, y), two 16-bit halves of the delay and two
// operation bytes: 20 + 4 + 2.
constexpr std::size_t kFrameControlBytes = 26;

// fcTL's operations: what becomes of a frame's rectangle before the next is
// drawn (left, cleared to transparent black, or put back as it was before),
// and how a frame's pixels are drawn (replacing, or over, what is there).
constexpr uint8_t kDisposeNone = 0;
constexpr uint8_t kDisposeBackground = 1;
constexpr uint8_t kDisposePrevious = 2;
constexpr uint8_t kBlendSource = 0;
constexpr uint8_t kBlendOver = 1;

// A chunk of a frame's pixel data where the file holds it: the part of its
// data that is zlib stream (behind an fdAT's sequence number), and the CRC of
// what comes before that part.
struct DataChunk {
  // The chunk's stored CRC stands at streamAt + streamLength, where reading the stream to its end
  // leads.
  uint64_t streamAt = 0;
  uint32_t streamLength = 0;
  uint32_t crcBefore = 0;
  bool frameData = false;  // fdAT
};

struct FrameControl {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  AnimationFrameTiming timing;
  uint8_t dispose = kDisposeNone;
  uint8_t blend = kBlendSource;
  // A half-open range of indices, which stay good while Walk is still growing the list.
  std::size_t firstChunk = 0;  // its data chunks in the reader's list
  std::size_t endChunk = 0;
};

// A frame's data chunks, read through a buffer with their CRCs checked.
class FrameChunks final : public PngDataChunks {
 public:
  FrameChunks(int descriptor, const DataChunk* first, const DataChunk* end,
              std::vector<uint8_t>& input)
      : descriptor_(descriptor), chunk_(first), end_(end), input_(input) {}

  // Hands out the next part of the frame's data, crossing chunk borders so that the consumer sees
  // one run of bytes. They stand in the shared input buffer and last until the next call. At the
  // end of the data it returns false and leaves the complaint alone; a wrong CRC returns false
  // with a complaint.
  bool Next(const uint8_t*& bytes, uint32_t& size, std::string& complaint) override {
    // A chunk read to its end has its CRC checked before the next one begins. Stepping past it
    // goes back to the loop's test, so Begin never touches the end of the list, and a chunk of no
    // bytes is checked and passed over the same way.
    while (chunk_ != end_ && (!begun_ || unread_ == 0)) {
      if (begun_ && !CheckCrc(complaint)) return false;
      if (begun_) {
        ++chunk_;
        begun_ = false;
        continue;
      }
      Begin();
    }
    if (chunk_ == end_) return false;
    const auto part = static_cast<uint32_t>(std::min<std::size_t>(unread_, input_.size()));
    if (!ReadAt(descriptor_, at_, input_.data(), part)) return false;
    // The library takes and returns a finished CRC, so each part carries on from the one before,
    // starting from crcBefore.
    crc_ = crc32_gzip_refl(crc_, input_.data(), part);
    at_ += part;
    unread_ -= part;
    bytes = input_.data();
    size = part;
    return true;
  }

  // Reads what is left of the current chunk so that its CRC is checked even when the consumer
  // needed no more of its bytes. While bytes are unread Next stays within the chunk, so later
  // chunks are not touched.
  bool FinishChunk(std::string& complaint) override {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    while (chunk_ != end_ && begun_ && unread_ > 0 && Next(bytes, size, complaint)) {
    }
    if (chunk_ == end_ || !begun_ || unread_ > 0) return complaint.empty();
    return CheckCrc(complaint);
  }

 private:
  void Begin() {
    crc_ = chunk_->crcBefore;
    at_ = chunk_->streamAt;
    unread_ = chunk_->streamLength;
    begun_ = true;
  }

  // Called only when unread_ is 0, which is when at_ has reached the four CRC bytes behind the
  // data.
  bool CheckCrc(std::string& complaint) {
    std::array<uint8_t, 4> stored{};
    if (!ReadAt(descriptor_, at_, stored.data(), stored.size())) {
      complaint = "the file ends within its frame data";
      return false;
    }
    if (ReadBigEndian32(stored.data()) != crc_) {
      complaint =
          std::string("an ") + (chunk_->frameData ? "fdAT" : "IDAT") + " chunk's CRC is wrong";
      return false;
    }
    return true;
  }

  int descriptor_;
  const DataChunk* chunk_;
  const DataChunk* end_;
  // Borrowed from the reader's state, so two of these must not be read in turns.
  std::vector<uint8_t>& input_;
  bool begun_ = false;
  uint64_t at_ = 0;
  uint32_t unread_ = 0;
  uint32_t crc_ = 0;
};

// Straight-alpha over, in the integers the animated PNG rules compute it
// with: a source pixel opaque or over a clear one replaces it, a clear one
// leaves it.
template <typename Sample, uint32_t kMax>
void BlendOver(const Sample* source, Sample* target, int pixels, int channels) {
  const int alpha = channels - 1;
  for (int p = 0; p < pixels; ++p, source += channels, target += channels) {
    // 64 bits, because with 16-bit samples a colour times `u` comes close to 2 to the 48th.
    const uint64_t sa = source[alpha];
    const uint64_t da = target[alpha];
    // Besides leaving the target as it is, this keeps `al` above 0 for the division below.
    if (sa == 0) continue;
    if (sa == kMax || da == 0) {
      std::copy(source, source + channels, target);
      continue;
    }
    // In 8 bits, a source of 200 at alpha 128 over a target of 100 at alpha 128: u = 32640, v =
    // 127 * 128 = 16256, al = 48896. The colour is 8153600 / 48896 = 166 and the alpha 48896 / 255
    // = 191, both rounded down.
    const uint64_t u = sa * kMax;
    const uint64_t v = (kMax - sa) * da;
    const uint64_t al = u + v;
    for (int c = 0; c < alpha; ++c) {
      target[c] = static_cast<Sample>((source[c] * u + target[c] * v) / al);
    }
    target[alpha] = static_cast<Sample>(al / kMax);
  }
}

}  // namespace

// What an open reader holds: the frame and chunk lists, which Walk fills once, and the canvas,
// which SeekFrame moves along. It owns the descriptor, so dropping the state closes the file.
struct AnimatedPngReader::State {
  int descriptor = -1;
  PngLayout layout;
  int pixelBytes = 0;
  int plays = 0;
  std::vector<FrameControl> frames;
  std::vector<DataChunk> chunks;
  std::string complaint;

  // The frame the canvas shows, drawn but not yet disposed of; -1 when the canvas shows none,
  // which makes the next seek start over.
  int current = -1;
  std::vector<std::byte> canvas;
  std::vector<std::byte> previous;  // under the current frame, when it is disposed of so
  std::vector<uint8_t> input = std::vector<uint8_t>(kInputBytes);
  std::vector<std::byte> strip;

  ~State() {
    if (descriptor >= 0) close(descriptor);
  }

  std::size_t RowBytes() const {
    return static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(pixelBytes);
  }
  std::byte* At(uint32_t x, uint32_t y) {
    return canvas.data() + RowBytes() * y + static_cast<std::size_t>(x) * pixelBytes;
  }

  // The rectangle of `frame` copied between the canvas and `rows`.
  template <typename Copy>
  void EachRow(const FrameControl& frame, Copy copy) {
    const std::size_t bytes = std::size_t{frame.width} * static_cast<std::size_t>(pixelBytes);
    for (uint32_t y = 0; y < frame.height; ++y) copy(At(frame.x, frame.y + y), bytes, y);
  }

  // Applies the frame's own dispose operation to its rectangle, just before the next frame is
  // drawn. Putting back what was there relies on the copy Draw made for this same frame, so no
  // other frame may be drawn in between.
  void Dispose(int index) {
    const FrameControl& frame = frames[static_cast<std::size_t>(index)];
    // The first frame has nothing before it to go back to.
    const uint8_t dispose =
        index == 0 && frame.dispose == kDisposePrevious ? kDisposeBackground : frame.dispose;
    if (dispose == kDisposeBackground) {
      EachRow(frame, [](std::byte* row, std::size_t bytes, uint32_t) {
        std::fill(row, row + bytes, std::byte{0});
      });
    } else if (dispose == kDisposePrevious) {
      EachRow(frame, [&](std::byte* row, std::size_t bytes, uint32_t y) {
        std::memcpy(row, previous.data() + bytes * y, bytes);
      });
    }
  }

  // Whether `frame`'s pixels replace what is under them.
  bool Replaces(const FrameControl& frame) const {
    // Grey and RGB have no alpha, so drawing over is the same as replacing.
    return frame.blend == kBlendSource || layout.channels == 1 || layout.channels == 3;
  }

  // A row of `frame` drawn onto the canvas.
  void Blend(const FrameControl& frame, const std::byte* source, std::byte* target) {
    const auto pixels = static_cast<int>(frame.width);
    if (Replaces(frame)) {
      std::memcpy(target, source, frame.width * static_cast<std::size_t>(pixelBytes));
    } else if (layout.bitsPerSample == 8) {
      BlendOver<uint8_t, 0xFF>(reinterpret_cast<const uint8_t*>(source),
                               reinterpret_cast<uint8_t*>(target), pixels, layout.channels);
    } else {
      // The samples stand at even offsets of vectors of bytes, which the
      // allocator aligns for any type.
      BlendOver<uint16_t, 0xFFFF>(reinterpret_cast<const uint16_t*>(source),
                                  reinterpret_cast<uint16_t*>(target), pixels, layout.channels);
    }
  }

  // Draws a frame on a canvas where the one before it is already disposed of. On failure some of
  // its rows may have been drawn, so the caller must not go on from that canvas.
  bool Draw(int index) {
    const FrameControl& frame = frames[static_cast<std::size_t>(index)];
    const std::size_t bytes = std::size_t{frame.width} * static_cast<std::size_t>(pixelBytes);
    // Copied before any row is drawn, with rows packed to the frame's width as Dispose reads them
    // back. Frame 0 needs no copy, since Dispose clears it instead.
    if (index > 0 && frame.dispose == kDisposePrevious) {
      previous.resize(bytes * frame.height);
      EachRow(frame, [&](std::byte* row, std::size_t rowBytes, uint32_t y) {
        std::memcpy(previous.data() + rowBytes * y, row, rowBytes);
      });
    }
    FrameChunks source(descriptor, chunks.data() + frame.firstChunk, chunks.data() + frame.endChunk,
                       input);
    PngPixelStream stream(
        source, {static_cast<int>(frame.height), bytes, pixelBytes, layout.bitsPerSample == 16});
    // The 1 is the filter byte ahead of each row. A frame of 1000 RGBA pixels of 8 bits has rows
    // of 4001 bytes, so 65 rows to a strip; a row longer than kStripBytes still gets a strip of
    // one.
    const auto stripRows =
        static_cast<uint32_t>(std::clamp<std::size_t>(kStripBytes / (bytes + 1), 1, frame.height));
    // A frame replacing whole rows of the canvas is read straight into them.
    const bool direct = Replaces(frame) && frame.width == static_cast<uint32_t>(layout.width);
    if (!direct) strip.resize(bytes * stripRows);
    for (uint32_t y = 0; y < frame.height; y += stripRows) {
      const uint32_t rows = std::min(stripRows, frame.height - y);
      // Walk keeps x + width within the canvas, so a frame as wide as the canvas has x 0 and its
      // rows lie end to end there, as they would in the strip.
      if (!stream.ReadRows(static_cast<int>(rows), direct ? At(0, frame.y + y) : strip.data())) {
        complaint = "frame " + std::to_string(index) + ": " + stream.complaint();
        return false;
      }
      for (uint32_t r = 0; !direct && r < rows; ++r) {
        Blend(frame, strip.data() + bytes * r, At(frame.x, frame.y + y + r));
      }
    }
    return true;
  }

  // The chunks from the header on; false for a file this reader does not
  // take. Damage to the frames is a complaint, and ends the walk.
  bool Walk();
};

// Before acTL is seen, whatever does not fit returns false. After it, damage goes through `fail`,
// which returns true, so Open still gives a reader with the frames found so far. The exception is
// a tRNS ahead of the IDAT, which refuses the file even then.
bool AnimatedPngReader::State::Walk() {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return false;
  const auto fileSize = static_cast<uint64_t>(status.st_size);
  // The signature, then IHDR's length and type, its 13 bytes of data and its CRC: the type is at
  // 12, the data at 16, the CRC at 29.
  std::array<uint8_t, 8 + 8 + 13 + 4> head{};
  if (!ReadAt(descriptor, 0, head.data(), head.size()) ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), head.begin()) ||
      ReadBigEndian32(head.data() + 8) != 13 || !IsChunkType(head.data() + 12, "IHDR") ||
      PngChunkCrc(head.data() + 12, 17) != ReadBigEndian32(head.data() + 29)) {
    return false;
  }
  const uint8_t* header = head.data() + 16;
  const uint32_t width = ReadBigEndian32(header);
  const uint32_t height = ReadBigEndian32(header + 4);
  const uint8_t depth = header[8];
  const int channels = PngChannelsOfColourType(header[9]);
  // The compression, filter and interlace methods; an interlaced file is therefore not taken.
  const bool plain = header[10] == 0 && header[11] == 0 && header[12] == 0;
  if (!plain || (depth != 8 && depth != 16) || channels == 0 || width == 0 || height == 0 ||
      width > kLargestPngNumber || height > kLargestPngNumber) {
    return false;
  }
  pixelBytes = channels * depth / 8;
  // Dividing the limit avoids a product of three factors that could overflow. Pixels of 8 bytes
  // leave room for 2 to the 33rd of them.
  if (uint64_t{width} * height > kLargestCanvasBytes / static_cast<uint64_t>(pixelBytes)) {
    return false;
  }
  layout = {static_cast<int>(width), static_cast<int>(height), channels, depth};

  bool animated = false;
  bool seenIdat = false;
  uint32_t announced = 0;
  uint32_t sequence = 0;  // the next fcTL or fdAT's
  bool firstIsIdat = false;
  int open = -1;  // the frame whose data chunks come now
  const auto fail = [&](const std::string& why) {
    complaint = why;
    // The frame cut off by the damage is not one of those found whole.
    if (open >= 0) frames.resize(static_cast<std::size_t>(open));
    return true;
  };
  // Ends the frame whose data is being collected, if there is one. False when it got no data
  // chunk; `open` then stays set, so the message can name the frame and `fail` can drop it.
  const auto close = [&]() {
    if (open >= 0 && frames[static_cast<std::size_t>(open)].firstChunk == chunks.size()) {
      return false;
    }
    if (open >= 0) frames[static_cast<std::size_t>(open)].endChunk = chunks.size();
    open = -1;
    return true;
  };
  // Starts behind the signature and the 25 bytes of IHDR. Each chunk is its data and 12 bytes
  // more: length, type and CRC.
  for (uint64_t at = 8 + 25;;) {
    std::array<uint8_t, 8> chunk{};
    if (at + 12 > fileSize || !ReadAt(descriptor, at, chunk.data(), chunk.size())) {
      if (!animated) return false;
      return fail("the file ends before its IEND");
    }
    const uint32_t length = ReadBigEndian32(chunk.data());
    const uint8_t* type = chunk.data() + 4;
    if (length > kLargestPngNumber || at + 12 + length > fileSize) {
      if (!animated) return false;
      return fail("the file ends within a chunk");
    }
    const uint64_t dataAt = at + 8;
    // Moved on before the chunk is handled, so that every branch that goes round the loop again
    // finds the next chunk.
    at = dataAt + length + 4;
    // A control chunk's type, data and CRC.
    std::array<uint8_t, 4 + kFrameControlBytes + 4> control{};
    // Reads the data and the CRC behind it in one go. The length must be exactly `size`, which
    // also keeps the read within `control`.
    const auto readControl = [&](std::size_t size) {
      std::memcpy(control.data(), type, 4);
      return length == size && ReadAt(descriptor, dataAt, control.data() + 4, size + 4) &&
             PngChunkCrc(control.data(), size + 4) == ReadBigEndian32(control.data() + 4 + size);
    };
    if (!animated) {
      // A file that reaches its IDAT without an acTL is a still image.
      if (IsChunkType(type, "IDAT") || IsChunkType(type, "tRNS") || IsChunkType(type, "IEND"))
        return false;
      if (IsChunkType(type, "acTL")) {
        if (!readControl(8)) return false;
        announced = ReadBigEndian32(control.data() + 4);
        const uint32_t playCount = ReadBigEndian32(control.data() + 8);
        // Set before the counts are checked, so a count out of range gives a reader with no frames
        // and a complaint, not a refused file.
        animated = true;
        if (playCount > kLargestPngNumber) return fail("acTL's play count is out of range");
        plays = static_cast<int>(playCount);
        if (announced == 0 || announced > kLargestPngNumber) {
          return fail("acTL announces " + std::to_string(announced) + " frames");
        }
      }
      continue;
    }
    if (IsChunkType(type, "tRNS") && !seenIdat) return false;
    if (IsChunkType(type, "fcTL")) {
      if (!readControl(kFrameControlBytes)) return fail("an fcTL chunk is damaged");
      const uint8_t* data = control.data() + 4;
      // fcTL and fdAT chunks share one run of numbers from 0, so a lost or misplaced one shows
      // here. The frame before is still open at this point, so `fail` drops it too.
      if (ReadBigEndian32(data) != sequence) {
        return fail("fcTL numbered " + std::to_string(ReadBigEndian32(data)) + " where " +
                    std::to_string(sequence) + " was due");
      }
      ++sequence;
      if (!close()) return fail("frame " + std::to_string(open) + " has no pixel data");
      const std::string name = "frame " + std::to_string(frames.size());
      if (frames.size() == announced) return fail("more frames than acTL announces");
      FrameControl frame;
      frame.width = ReadBigEndian32(data + 4);
      frame.height = ReadBigEndian32(data + 8);
      frame.x = ReadBigEndian32(data + 12);
      frame.y = ReadBigEndian32(data + 16);
      frame.timing = {static_cast<uint16_t>(data[20] << 8 | data[21]),
                      static_cast<uint16_t>(data[22] << 8 | data[23])};
      // A denominator of 0 stands for hundredths of a second: 5/0 is read as 5/100.
      if (frame.timing.delayDenominator == 0) frame.timing.delayDenominator = 100;
      frame.dispose = data[24];
      frame.blend = data[25];
      // The sums are made in 64 bits, since in 32 they could wrap and pass a rectangle that lies
      // outside the canvas.
      if (frame.width == 0 || frame.height == 0 || uint64_t{frame.x} + frame.width > width ||
          uint64_t{frame.y} + frame.height > height) {
        return fail(name + "'s rectangle is not within the canvas");
      }
      if (frame.dispose > kDisposePrevious || frame.blend > kBlendOver) {
        return fail(name + "'s dispose or blend operation is unknown");
      }
      // An fcTL before the IDAT makes that image the first frame, whole.
      if (!seenIdat && (frame.width != width || frame.height != height || frame.x || frame.y)) {
        return fail("the first frame is not the whole canvas");
      }
      // Once set it stays set: frame 0 then takes its data from the IDATs, otherwise from fdATs
      // like the frames after it.
      firstIsIdat = firstIsIdat || !seenIdat;
      frame.firstChunk = chunks.size();
      open = static_cast<int>(frames.size());
      frames.push_back(frame);
    } else if (IsChunkType(type, "IDAT")) {
      seenIdat = true;
      // An IDAT without an fcTL before it is no frame.
      if (open == 0 && firstIsIdat) chunks.push_back({dataAt, length, PngChunkCrc(type, 4), false});
    } else if (IsChunkType(type, "fdAT")) {
      // The type and the sequence number, which is in the CRC but not the stream.
      std::array<uint8_t, 8> head{};
      std::memcpy(head.data(), type, 4);
      if (length < 4 || !ReadAt(descriptor, dataAt, head.data() + 4, 4)) {
        return fail("an fdAT chunk is too short");
      }
      const uint32_t number = ReadBigEndian32(head.data() + 4);
      if (number != sequence) {
        return fail("fdAT numbered " + std::to_string(number) + " where " +
                    std::to_string(sequence) + " was due");
      }
      ++sequence;
      // Frame data needs an open frame, other than one the IDAT supplies, and has to come after
      // the IDAT.
      if (open < 0 || (open == 0 && firstIsIdat) || !seenIdat) {
        return fail("an fdAT chunk outside a frame");
      }
      chunks.push_back({dataAt + 4, length - 4, PngChunkCrc(head.data(), head.size()), true});
    } else if (IsChunkType(type, "IEND")) {
      if (!close()) return fail("frame " + std::to_string(open) + " has no pixel data");
      // Too few frames is only a complaint; the ones found are all kept.
      if (frames.size() < announced) {
        complaint = "the file holds " + std::to_string(frames.size()) + " of the " +
                    std::to_string(announced) + " frames acTL announces";
      }
      return true;
    }
  }
}

// Null when the file cannot be opened or Walk does not take it. Running out of descriptors throws
// instead, because it says nothing about the file.
std::unique_ptr<AnimatedPngReader> AnimatedPngReader::Open(const std::string& path) {
  auto state = std::make_unique<State>();
  state->descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (state->descriptor < 0) {
    if (util::IsOutOfDescriptors(errno)) {
      throw std::system_error(errno, std::generic_category(), path);
    }
    return nullptr;
  }
  if (!state->Walk()) return nullptr;
  return std::unique_ptr<AnimatedPngReader>(new AnimatedPngReader(std::move(state)));
}

AnimatedPngReader::AnimatedPngReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

AnimatedPngReader::~AnimatedPngReader() = default;

const PngLayout& AnimatedPngReader::layout() const { return state_->layout; }

// The frames Walk kept, which can be fewer than acTL announces.
int AnimatedPngReader::frames() const { return static_cast<int>(state_->frames.size()); }

int AnimatedPngReader::plays() const { return state_->plays; }

// A frame out of range gets the default timing rather than an error.
AnimationFrameTiming AnimatedPngReader::timing(int frame) const {
  if (frame < 0 || frame >= frames()) return {};
  return state_->frames[static_cast<std::size_t>(frame)].timing;
}

int AnimatedPngReader::frame() const { return state_->current; }

// The next seek changes this buffer in place, so a caller that still needs the frame must copy it
// first.
const std::vector<std::byte>& AnimatedPngReader::canvas() const { return state_->canvas; }

// May hold Walk's complaint from the start. A successful seek does not clear it, so whether a seek
// failed is told by its result, not by this.
const std::string& AnimatedPngReader::complaint() const { return state_->complaint; }

// Frames build on one another, so going forward draws each one between and going back replays from
// frame 0. From frame 5, seeking 7 draws 6 and 7, seeking 3 clears the canvas and draws 0 to 3,
// and seeking 5 does nothing.
bool AnimatedPngReader::SeekFrame(int frame) {
  State& s = *state_;
  if (frame < 0 || frame >= frames()) {
    s.complaint = "no frame " + std::to_string(frame) + " of " + std::to_string(frames());
    return false;
  }
  if (s.current < 0 || frame < s.current) {
    // Every animation starts from a canvas of transparent black.
    s.canvas.assign(s.RowBytes() * static_cast<std::size_t>(s.layout.height), std::byte{0});
    s.current = -1;
  }
  while (s.current < frame) {
    // A frame is disposed of only when another follows, so the canvas a caller sees still has the
    // wanted frame on it.
    if (s.current >= 0) s.Dispose(s.current);
    if (!s.Draw(s.current + 1)) {
      // The canvas may hold part of a frame; this makes the next seek clear it and begin again.
      s.current = -1;
      return false;
    }
    ++s.current;
  }
  return true;
}

// The arguments are checked before the first byte is written. acTL goes out ahead of any image
// data, as the format requires, so the frame count is fixed here and the later calls are held to
// it.
AnimatedPngWriter::AnimatedPngWriter(int descriptor, const PngLayout& canvas, int frames, int plays,
                                     const PngMetadata& metadata, int compression,
                                     util::ThreadPool* pool)
    : descriptor_(descriptor),
      canvas_(canvas),
      frames_(frames),
      compression_(compression),
      pool_(pool) {
  const PngPixels pixels{canvas.width, canvas.height, canvas.channels, canvas.bitsPerSample, {}};
  CheckLayout(pixels, compression);
  if (frames < 1) throw std::invalid_argument("an animation of no frames");
  if (plays < 0) throw std::invalid_argument("a negative play count");
  std::vector<uint8_t> head = PngFileHead(pixels);
  std::vector<uint8_t> control;
  AppendBigEndian32(static_cast<uint32_t>(frames), control);
  AppendBigEndian32(static_cast<uint32_t>(plays), control);
  AppendChunk("acTL", control, head);
  AppendMetadataChunks(metadata, head);
  WriteAll(descriptor_, head);
}

// Each frame is written as the whole canvas, replacing what is there and left in place afterwards,
// so none depends on the pixels of the one before.
void AnimatedPngWriter::AddFrame(
    const std::function<void(int firstRow, int endRow, std::byte* rows)>& fillRows,
    AnimationFrameTiming timing) {
  if (added_ == frames_) {
    throw std::invalid_argument("more frames than the " + std::to_string(frames_) + " announced");
  }
  std::vector<uint8_t> control;
  // One counter serves the fcTL chunks and, through the pointer passed below, the fdATs: frame 0's
  // fcTL is 0, frame 1's is 1 and its data goes on from 2.
  AppendBigEndian32(sequence_++, control);
  AppendBigEndian32(static_cast<uint32_t>(canvas_.width), control);
  AppendBigEndian32(static_cast<uint32_t>(canvas_.height), control);
  AppendBigEndian32(0, control);  // x offset
  AppendBigEndian32(0, control);  // y offset
  control.insert(control.end(),
                 {static_cast<uint8_t>(timing.delayNumerator >> 8),
                  static_cast<uint8_t>(timing.delayNumerator),
                  static_cast<uint8_t>(timing.delayDenominator >> 8),
                  static_cast<uint8_t>(timing.delayDenominator), kDisposeNone, kBlendSource});
  std::vector<uint8_t> chunk;
  AppendChunk("fcTL", control, chunk);
  WriteAll(descriptor_, chunk);
  const PngPixels pixels{canvas_.width, canvas_.height, canvas_.channels, canvas_.bitsPerSample,
                         fillRows};
  // The first frame is the IDAT image, which readers of stills show.
  WritePixelChunks(descriptor_, pixels, compression_, pool_, added_ > 0 ? &sequence_ : nullptr);
  // Counted last, so a frame whose writing throws is not taken as added.
  ++added_;
}

// A short animation is refused before IEND is written, since the acTL already in the file
// announces more frames. The descriptor is left open.
void AnimatedPngWriter::Finish() {
  if (added_ != frames_) {
    throw std::invalid_argument(std::to_string(added_) + " frames added of the " +
                                std::to_string(frames_) + " announced");
  }
  std::vector<uint8_t> tail;
  AppendChunk("IEND", {}, tail);
  WriteAll(descriptor_, tail);
}

}  // namespace facetta::png
