#include "imageio/image_reader.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string_view>

#include "imageio/image_errors.h"
#include "imageio/image_strips.h"
#include "imageio/png_format.h"

namespace facetta::imageio {

namespace {

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

std::string ChannelNames(const OIIO::ImageSpec& spec) {
  std::string names;
  for (int c = 0; c < spec.nchannels; ++c) {
    if (c > 0) names += ", ";
    names += c < static_cast<int>(spec.channelnames.size()) ? spec.channelnames[c] : "?";
  }
  return names;
}

int StripRows(const OIIO::ImageSpec& spec, std::size_t rowBytes) {
  int rows = RowsPerStrip(rowBytes, spec.height);
  // Whole rows of tiles, so that no tile is decoded twice.
  if (spec.tile_height > 1)
    rows = (rows + spec.tile_height - 1) / spec.tile_height * spec.tile_height;
  return rows;
}

}  // namespace

FullDepthPixels::FullDepthPixels(OIIO::TypeDesc type, int channels, int width)
    : type_(type),
      rowBytes_(static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) *
                type.size()) {}

std::byte* FullDepthPixels::AddStrip(int rows) {
  const int firstRow =
      strips_.empty()
          ? 0
          : strips_.back().firstRow + static_cast<int>(strips_.back().bytes.size() / rowBytes_);
  strips_.push_back({firstRow, std::vector<std::byte>(rowBytes_ * static_cast<std::size_t>(rows))});
  return strips_.back().bytes.data();
}

const std::byte* FullDepthPixels::row(int y) const {
  // Every strip but the last has the rows of the first.
  const int stripRows = static_cast<int>(strips_.front().bytes.size() / rowBytes_);
  const Strip& strip = strips_[static_cast<std::size_t>(y / stripRows)];
  return strip.bytes.data() + static_cast<std::size_t>(y - strip.firstRow) * rowBytes_;
}

void FullDepthPixels::Clear() { strips_.clear(); }

ImageReader::ImageReader(const std::string& path, const std::string& shownName)
    : path_(path), shownName_(shownName) {
  OIIO::ImageSpec config;
  MarkConvention(config, AlphaConvention::kStraight);
  input_ = OIIO::ImageInput::open(path, &config);
  if (!input_)
    RefuseInput(shownName_, "not a readable image (" + FirstComplaint(OIIO::geterror()) + ")");
  input_->threads(1);
  const OIIO::ImageSpec& spec = input_->spec();
  if (spec.deep) RefuseInput(shownName_, "deep images are not supported");
  if (spec.width <= 0 || spec.height <= 0) {
    RefuseInput(shownName_, "zero-size image (" + SizeText(spec.width, spec.height) + " pixels)");
  }
  if (spec.nchannels <= 0) RefuseInput(shownName_, "an image without channels");
  if (spec.width > kLargestImageSide || spec.height > kLargestImageSide) {
    RefuseInput(shownName_, SizeText(spec.width, spec.height) +
                                " pixels is larger than the plug-in's limit of " +
                                SizeText(kLargestImageSide, kLargestImageSide));
  }
  const std::optional<ChannelRoles> roles = RolesOf(spec);
  if (!roles) {
    RefuseInput(shownName_, std::to_string(spec.nchannels) + " channels (" + ChannelNames(spec) +
                                "); the tool takes grey, RGB, and either with alpha");
  }
  roles_ = *roles;
  convention_ = StoredConvention(input_->format_name(), spec);
  if (std::string_view(input_->format_name()) == "png" && spec.channelformats.empty() &&
      (spec.format == OIIO::TypeDesc::UINT8 || spec.format == OIIO::TypeDesc::UINT16)) {
    const int bits = spec.format == OIIO::TypeDesc::UINT16 ? 16 : 8;
    pngRows_ = png::PngRowDecoder::Open(path, {spec.width, spec.height, spec.nchannels, bits});
  }
}

ImageReader::~ImageReader() = default;

const OIIO::ImageSpec& ImageReader::spec() const { return input_->spec(); }

bool ImageReader::KeepsFullDepth() const {
  const bool straight = !roles_.hasAlpha() || convention_ == AlphaConvention::kStraight;
  return !(spec().format == OIIO::TypeDesc::UINT8 && straight);
}

std::size_t ImageReader::MemoryNeeded() const {
  const OIIO::ImageSpec& spec = input_->spec();
  const std::size_t pixels =
      static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.height);
  // The frame the effect reads and the one it writes, the file's own values
  // where those cannot stand for them, and a few strips on the way.
  // A strip holds at most the whole file.
  const std::size_t strip = std::min(
      kStripBytes,
      spec.image_bytes(true) > 0 ? static_cast<std::size_t>(spec.image_bytes(true)) : kStripBytes);
  std::size_t bytes = pixels * 2 * sizeof(Pixel8) + 4 * strip;
  if (KeepsFullDepth())
    bytes += pixels * static_cast<std::size_t>(spec.nchannels) * spec.format.size();
  return bytes;
}

bool ImageReader::ReadStrip(int ybegin, int yend, OIIO::TypeDesc type, std::byte* strip,
                            std::string& complaint) {
  const OIIO::ImageSpec& spec = input_->spec();
  if (pngRows_ && type == spec.format) {
    const bool read = pngRows_->ReadRows(yend - ybegin, strip);
    complaint = pngRows_->complaint();
    return read;
  }
  const bool read = ReadNativeOrConverted(ybegin, yend, type, strip);
  // A reader may report lost data (a JPEG's premature end, a TIFF's short
  // strip) and still succeed, and some say so only in their error text.
  complaint = FirstComplaint(input_->geterror());
  return read;
}

bool ImageReader::ReadNativeOrConverted(int ybegin, int yend, OIIO::TypeDesc type,
                                        std::byte* strip) {
  const OIIO::ImageSpec& spec = input_->spec();
  // Values in the file's own type are read as they are: the converting reads
  // allocate a 64 MiB buffer for every call, whatever the image's size, which
  // is most of a small frame's memory and the first thing to fail under a
  // limit. Files whose channels differ in type go through the conversion.
  if (spec.tile_width > 0) {
    // The native tile reads fill whole tiles, past the image's edge.
    return input_->read_tiles(0, 0, spec.x, spec.x + spec.width, ybegin, yend, spec.z, spec.z + 1,
                              0, spec.nchannels, type, strip);
  }
  const bool native = spec.channelformats.empty() && type == spec.format;
  return native
             ? input_->read_native_scanlines(0, 0, ybegin, yend, spec.z, 0, spec.nchannels, strip)
             : input_->read_scanlines(0, 0, ybegin, yend, spec.z, 0, spec.nchannels, type, strip);
}

void ImageReader::RefuseStrip(int firstRow, int endRow, const std::string& complaint) const {
  RefuseInput(shownName_, "corrupt or cut short: rows " + std::to_string(firstRow) + " to " +
                              std::to_string(endRow - 1) + " of " +
                              std::to_string(input_->spec().height) + " cannot be read" +
                              (complaint.empty() ? "" : " (" + complaint + ")"));
}

void ImageReader::DecodeStrips(OIIO::TypeDesc type, std::size_t rowBytes,
                               const std::function<std::byte*(int rows)>& destination,
                               const std::function<void(int firstRow, int endRow)>& delivered,
                               util::ThreadPool* pool) {
  const OIIO::ImageSpec& spec = input_->spec();
  if (pngRows_ && type == spec.format && pool && pool->threads() > 1) {
    DecodePngStrips(rowBytes, destination, delivered, *pool);
    return;
  }
  const int stripRows = StripRows(spec, rowBytes);
  for (int y = 0; y < spec.height; y += stripRows) {
    StopIfInterrupted(shownName_);
    const int end = std::min(spec.height, y + stripRows);
    // Rows count from the file's own origin; a tiled file is read in whole
    // rows of tiles, which its scanline reading does not do.
    std::string complaint;
    const bool read = ReadStrip(spec.y + y, spec.y + end, type, destination(end - y), complaint);
    if (!read || !complaint.empty()) RefuseStrip(y, end, complaint);
    if (delivered) delivered(y, end);
  }
}

void ImageReader::DecodePngStrips(std::size_t rowBytes,
                                  const std::function<std::byte*(int rows)>& destination,
                                  const std::function<void(int firstRow, int endRow)>& delivered,
                                  util::ThreadPool& pool) {
  const int height = input_->spec().height;
  const int stripRows = StripRows(input_->spec(), rowBytes);
  const int strips = (height + stripRows - 1) / stripRows;
  const auto firstRow = [stripRows](int strip) { return strip * stripRows; };
  const auto endRow = [stripRows, height](int strip) {
    return std::min(height, (strip + 1) * stripRows);
  };
  // Inflating takes most of the time and unfiltering the rest; each row's
  // filter needs the row above, the stream needs all before it, so strip k
  // is inflated while strip k - 1 is unfiltered, each into a buffer of its
  // own, and once all are inflated the rest of the stream is checked.
  std::vector<uint8_t> filtered[2];
  for (int strip = 0; strip <= strips; ++strip) {
    StopIfInterrupted(shownName_);
    bool inflated = true;
    bool unfiltered = true;
    const auto inflate = [&] {
      inflated = strip < strips
                     ? pngRows_->InflateRows(endRow(strip) - firstRow(strip), filtered[strip % 2])
                     : pngRows_->FinishStream();
    };
    const auto unfilter = [&] {
      const int done = strip - 1;
      const int rows = endRow(done) - firstRow(done);
      unfiltered = pngRows_->UnfilterRows(rows, filtered[done % 2], destination(rows));
      if (unfiltered && delivered) delivered(firstRow(done), endRow(done));
    };
    if (strip == 0) {
      inflate();
    } else {
      pool.ParallelFor(2, 1, [&](int64_t begin, int64_t end) {
        for (int64_t task = begin; task < end; ++task) task == 0 ? unfilter() : inflate();
      });
    }
    if (!unfiltered) RefuseStrip(firstRow(strip - 1), endRow(strip - 1), pngRows_->complaint());
    // The stream's end belongs to the last strip.
    const int failed = std::min(strip, strips - 1);
    if (!inflated) RefuseStrip(firstRow(failed), endRow(failed), pngRows_->complaint());
  }
}

bool ImageReader::DecodesWhole() {
  const OIIO::ImageSpec& spec = input_->spec();
  std::vector<std::byte> strip;
  try {
    DecodeStrips(spec.format, spec.scanline_bytes(true), [&](int rows) {
      strip.resize(spec.scanline_bytes(true) * static_cast<std::size_t>(rows));
      return strip.data();
    });
  } catch (const ImageError& error) {
    if (error.kind() != ImageErrorKind::kInput) throw;  // an interruption stays one
    return false;
  }
  return true;
}

SourceImage ImageReader::Read(util::ThreadPool* pool) {
  const OIIO::ImageSpec& spec = input_->spec();
  const bool keep = KeepsFullDepth();
  const OIIO::TypeDesc type = keep ? spec.format : OIIO::TypeDesc(OIIO::TypeDesc::UINT8);
  const int width = spec.width;
  const HostRect extent{0, 0, spec.width, spec.height};
  // Every row is converted into the frame before anything reads it.
  refhost::Image pixels;
  // The decoder is one stream; the conversion goes row by row, on the pool.
  const auto overRows = [&](int firstRow, int endRow, const auto& convertRows) {
    if (pool) {
      pool->ParallelFor(endRow - firstRow, RowsPerTask(width), [&](int64_t begin, int64_t end) {
        convertRows(firstRow + static_cast<int>(begin), firstRow + static_cast<int>(end));
      });
    } else {
      convertRows(firstRow, endRow);
    }
  };
  FullDepthPixels decoded(type, spec.nchannels, width);
  if (keep) {
    DecodeStrips(
        type, decoded.rowBytes(), [&decoded](int rows) { return decoded.AddStrip(rows); }, {},
        pool);
    pixels = refhost::Image::Unset(extent);
    overRows(0, spec.height, [&](int begin, int end) {
      std::vector<double> values(static_cast<std::size_t>(width) *
                                 static_cast<std::size_t>(spec.nchannels));
      for (int y = begin; y < end; ++y) {
        OIIO::convert_pixel_values(type, decoded.row(y), OIIO::TypeDesc::DOUBLE, values.data(),
                                   width * spec.nchannels);
        StraightPixelsFromValues(values.data(), roles_, convention_, width, pixels.row(y));
      }
    });
  } else {
    // The file's bytes are the frame's values: each strip goes into the
    // frame as soon as it is read, through the room of one. The frame is
    // made once the first strip is in, so that a file whose data ends there
    // fails before it takes the memory its header asks for; a frame there is
    // no room for is reported only once the file is known to be whole, so
    // that a damaged file says so, not that memory ran out.
    std::vector<std::byte> strip;
    const std::size_t rowBytes = decoded.rowBytes();
    bool noRoom = false;
    DecodeStrips(
        type, rowBytes,
        [&](int rows) {
          strip.resize(rowBytes * static_cast<std::size_t>(rows));
          return strip.data();
        },
        [&](int firstRow, int endRow) {
          if (firstRow == 0) {
            try {
              pixels = refhost::Image::Unset(extent);
            } catch (const std::bad_alloc&) {
              noRoom = true;
            }
          }
          if (noRoom) return;
          overRows(firstRow, endRow, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
              refhost::PixelsFromBytes(reinterpret_cast<const uint8_t*>(strip.data()) +
                                           static_cast<std::size_t>(y - firstRow) * rowBytes,
                                       roles_, pixels.row(y), width);
            }
          });
        },
        pool);
    if (noRoom) throw std::bad_alloc();
  }

  SourceImage source;
  source.spec = spec;
  source.formatName = input_->format_name();
  if (source.formatName == "png") AddTextAfterPixels(path_, source.spec);
  source.roles = roles_;
  source.convention = convention_;
  source.pixels = std::move(pixels);
  if (keep) source.fullDepth = std::move(decoded);
  return source;
}

}  // namespace facetta::imageio
