#include "tests/support/render_case.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "tests/support/guarded_image.h"

namespace facetta::test {

namespace {

constexpr int32_t kMaxSide = 300;
constexpr int32_t kShortSide = 32;
// A strip is wider than any box may be, but not by much: it is rendered six
// times for every input.
constexpr int32_t kStripMin = 32768;
constexpr int32_t kStripExtra = 64;

// Reads values off the front of the bytes; past their end every byte is 0.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : at_(data), left_(size) {}

  template <typename T>
  T Take() {
    T value{};
    const std::size_t n = std::min(sizeof value, left_);
    if (n > 0) std::memcpy(&value, at_, n);
    at_ += n;
    left_ -= n;
    return value;
  }

  const uint8_t* rest() const { return at_; }
  std::size_t restSize() const { return left_; }

 private:
  const uint8_t* at_;
  std::size_t left_;
};

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Origins near zero, anywhere in 16 bits, anywhere in 32 bits, or close to
// the edges of either range.
int32_t DecodeOrigin(ByteReader& bytes, int kind) {
  static constexpr int64_t kEdges[] = {-32768,    32767,     -32769, 32768,
                                       INT32_MIN, INT32_MAX, -65536, 65535};
  switch (kind) {
    case 0:
      return bytes.Take<int8_t>();
    case 1:
      return bytes.Take<int16_t>();
    case 2:
      return bytes.Take<int32_t>();
    default: {
      const int64_t edge = kEdges[bytes.Take<uint8_t>() % std::size(kEdges)];
      return ClampToInt32(edge + bytes.Take<int8_t>());
    }
  }
}

// Most sides are short, so that the fuzzer runs many renders a second; the
// two top bits of the encoding select one of up to 300 pixels.
int64_t SideOf(uint16_t encoded) {
  constexpr uint16_t kLong = 0xC000;
  return (encoded & kLong) == kLong ? (encoded & ~kLong) % (kMaxSide + 1)
                                    : encoded % (kShortSide + 1);
}

HostRect DecodeRect(ByteReader& bytes, int kind, bool strip) {
  const int32_t left = DecodeOrigin(bytes, kind);
  const int32_t top = DecodeOrigin(bytes, kind);
  const auto width16 = bytes.Take<uint16_t>();
  const auto height16 = bytes.Take<uint16_t>();
  int64_t width = SideOf(width16);
  int64_t height = SideOf(height16);
  // Strips cost a hundred small renders, so they take a second mark.
  if (strip && (height16 & 0xC000) == 0xC000) {
    width = kStripMin + width16 % kStripExtra;
    height = 1 + height16 % 2;
  }
  return {left, top, ClampToInt32(left + width), ClampToInt32(top + height)};
}

HostRect Moved(const HostRect& r, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return {ClampToInt32(r.left + left), ClampToInt32(r.top + top), ClampToInt32(r.right + right),
          ClampToInt32(r.bottom + bottom)};
}

HostRect DecodeOutputExtent(ByteReader& bytes, int kind, const HostRect& input) {
  switch (kind) {
    case 0:
      return input;
    case 1: {  // each side moved a little, which may turn the extent inside out
      const int8_t left = bytes.Take<int8_t>(), top = bytes.Take<int8_t>();
      const int8_t right = bytes.Take<int8_t>(), bottom = bytes.Take<int8_t>();
      return Moved(input, left, top, right, bottom);
    }
    case 2:
      return DecodeRect(bytes, bytes.Take<uint8_t>() & 3, false);
    default: {
      const int16_t dx = bytes.Take<int16_t>(), dy = bytes.Take<int16_t>();
      return Moved(input, dx, dy, dx, dy);
    }
  }
}

// The pixels: the rest of the bytes over and over, as they are, all opaque,
// all transparent, or an opaque rectangle in a transparent layer.
std::vector<Pixel8> DecodePixels(ByteReader& bytes, int kind, const HostRect& extent) {
  const int64_t width = SpanOf(extent.left, extent.right);
  const int64_t height = SpanOf(extent.top, extent.bottom);
  int64_t x0 = 0, y0 = 0, x1 = width, y1 = height;
  if (kind == 1) {
    x0 = bytes.Take<uint16_t>() % (width + 1);
    y0 = bytes.Take<uint16_t>() % (height + 1);
    x1 = bytes.Take<uint16_t>() % (width + 1);
    y1 = bytes.Take<uint16_t>() % (height + 1);
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
  }
  const uint8_t* rest = bytes.rest();
  const std::size_t restSize = bytes.restSize();
  std::vector<Pixel8> pixels(static_cast<std::size_t>(width * height));
  std::size_t next = 0;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      uint8_t p[4] = {0, 0, 0, 0};
      for (uint8_t& byte : p) byte = restSize ? rest[next++ % restSize] : 0;
      const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
      if (kind == 2 || !inside) p[0] = 0;
      if (kind == 3 || (kind == 1 && inside)) p[0] |= 1;
      pixels[static_cast<std::size_t>(y * width + x)] = {p[0], p[1], p[2], p[3]};
    }
  }
  return pixels;
}

}  // namespace

RenderCase DecodeRenderCase(const uint8_t* data, std::size_t size) {
  ByteReader bytes(data, size);
  const auto shape = bytes.Take<uint8_t>();
  const auto inverted = bytes.Take<uint8_t>();
  RenderCase c;
  c.inputExtent = DecodeRect(bytes, shape & 3, (shape & 0x40) != 0);
  // A host may hand over an input extent inside out, which holds no pixels.
  if (inverted & 1) std::swap(c.inputExtent.left, c.inputExtent.right);
  if (inverted & 2) std::swap(c.inputExtent.top, c.inputExtent.bottom);
  c.outputExtent = DecodeOutputExtent(bytes, (shape >> 2) & 3, c.inputExtent);
  const bool raw = (shape & 0x80) != 0;
  c.values.edgeThickness =
      raw ? bytes.Take<int32_t>()
          : static_cast<Fixed>(bytes.Take<uint16_t>() % (kMaxEdgeThickness + 1));
  c.values.lightAngle = bytes.Take<int32_t>();
  c.values.lightColor = bytes.Take<Pixel8>();
  c.values.lightIntensity =
      raw ? bytes.Take<int32_t>()
          : static_cast<Fixed>(bytes.Take<uint32_t>() % (kMaxLightIntensity + 1));
  c.visitSeed = bytes.Take<uint32_t>();
  c.inputPixels = DecodePixels(bytes, (shape >> 4) & 3, c.inputExtent);
  return c;
}

}  // namespace facetta::test
