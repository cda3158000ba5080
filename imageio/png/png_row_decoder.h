// The pixel rows of a PNG, decoded by the tool itself for the layouts most
// files have: 8 or 16 bits of grey, grey and alpha, RGB or RGBA, not
// interlaced, without a transparent colour. The image library inflates with
// zlib on one core, the longest step of a large frame that no other core can
// take; ISA-L inflates the same stream in about a third of the time. Other
// layouts, and everything but the pixels, stay with the image library.
// Depends on nothing but ISA-L.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace facetta::png {

// What a reader expects of a file's pixels, from the header it read.
struct PngLayout {
  int width = 0;
  int height = 0;
  int channels = 0;
  int bitsPerSample = 0;  // 8 or 16
};

class PngRowDecoder {
 public:
  // A decoder for the PNG at `path`, when its header gives a layout this
  // decoder takes and agrees with `expected`; else null, and another reader
  // reads it. Throws std::system_error when no descriptor could be had.
  static std::unique_ptr<PngRowDecoder> Open(const std::string& path, const PngLayout& expected);
  ~PngRowDecoder();
  PngRowDecoder(const PngRowDecoder&) = delete;
  PngRowDecoder& operator=(const PngRowDecoder&) = delete;

  // The next `rows` rows into `out`, every sample in the machine's byte
  // order, as the image library's native reads give them. After the last
  // row the rest of the stream is checked. False, with complaint(), for data
  // that is damaged or ends before these rows.
  bool ReadRows(int rows, std::byte* out);
  // The same in steps, so that later rows can be inflated on one thread
  // while earlier ones are unfiltered on another: the next `rows` rows'
  // filtered bytes into `filtered`; rows so inflated, in order, from
  // `filtered` into `out`; and, once every row is inflated, the rest of the
  // stream checked. No two calls of the same step may overlap.
  bool InflateRows(int rows, std::vector<uint8_t>& filtered);
  bool UnfilterRows(int rows, std::vector<uint8_t>& filtered, std::byte* out);
  bool FinishStream();
  // What is wrong with the earliest rows that failed.
  const std::string& complaint() const;

 private:
  struct State;
  explicit PngRowDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace facetta::png
