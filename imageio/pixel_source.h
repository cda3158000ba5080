// Where a reader's pixels come from: a native format's own decoder, or a
// file open in the image library. Rows are handed over in strips, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/image_description.h"
#include "imageio/sample_type.h"

namespace facetta::imageio {

// One image of a file that holds several: a page, a part, a subimage.
struct HeldImage {
  std::string name;  // empty where the file gives none
  int width = 0;
  int height = 0;
  int channels = 0;
};

// What a file holds besides the image a source reads: more pages or parts,
// or the frames of an animation or a movie.
struct HeldImages {
  int count = 1;
  bool frames = false;  // frames in time rather than pages or parts
  // Each image's, in the file's order; left empty for frames, which share
  // one size and may be many.
  std::vector<HeldImage> images;
};

class PixelSource {
 public:
  virtual ~PixelSource() = default;
  // The file's header and the metadata before its pixels.
  virtual const ImageDescription& description() const = 0;
  // "png", "tiff", ...: the image library's name of the format.
  virtual std::string formatName() const = 0;
  // The images the file holds; the source reads the first until told to
  // read another.
  virtual HeldImages held() const { return {}; }
  // Moves to image `index` of the file (0 the first) in the order held()
  // lists them: a page, a part or a frame, whose description is then the
  // source's. A source may only go forward from where it stands; the
  // reader opens a new one to go back. False, with `complaint`, when
  // there is no such image or it cannot be reached.
  virtual bool SeekImage(int index, std::string& complaint) {
    if (index == 0) return true;
    complaint = "the file holds one image";
    return false;
  }
  // Rows [ybegin, yend) of the file's own coordinates, every channel, in
  // `type`: as stored when that is the file's one type, converted otherwise,
  // each channel in its own type for kUnknown; a tiled file in whole rows of
  // tiles. False, or a non-empty complaint,
  // when they cannot be read.
  virtual bool ReadStrip(int ybegin, int yend, SampleType type, std::byte* strip,
                         std::string& complaint) = 0;

  // Two stages a pool of several threads can overlap, for a source whose
  // rows in the file's own type come from one stream: the next `rows` rows
  // expanded into `staged`; rows so expanded, in order, from `staged` into
  // `out`; once every row is expanded, the rest of the stream checked. No
  // two calls of one stage may overlap. A source without stages says so.
  virtual bool staged() const { return false; }
  virtual bool ExpandRows(int /*rows*/, std::vector<uint8_t>& /*staged*/) { return false; }
  virtual bool FinishRows(int /*rows*/, std::vector<uint8_t>& /*staged*/, std::byte* /*out*/) {
    return false;
  }
  virtual bool EndStream() { return false; }
  // What is wrong with the earliest rows that failed in the stages.
  virtual std::string complaint() const { return {}; }
};

}  // namespace facetta::imageio
