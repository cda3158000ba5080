#include "imageio/image_reader.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string_view>

#include "imageio/image_errors.h"
#include "imageio/image_library.h"
#include "imageio/image_strips.h"
#include "imageio/native_formats.h"
#include "imageio/sample_conversion.h"

namespace facetta::imageio {

namespace {

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

std::string ChannelNames(const ImageDescription& description) {
  std::string names;
  for (int c = 0; c < description.channels; ++c) {
    if (c > 0) names += ", ";
    names +=
        c < static_cast<int>(description.channelNames.size()) ? description.channelNames[c] : "?";
  }
  return names;
}

int StripRows(const ImageDescription& description, std::size_t rowBytes) {
  int rows = RowsPerStrip(rowBytes, description.height);
  // Whole rows of tiles, so that no tile is decoded twice.
  if (description.tileHeight > 1) {
    rows = (rows + description.tileHeight - 1) / description.tileHeight * description.tileHeight;
  }
  return rows;
}

// One line for a file of several images: what it holds and how to choose
// what to render, since rendering the first would drop the rest unsaid.
std::string SeveralImagesText(const HeldImages& held) {
  if (held.frames) {
    return "holds " + std::to_string(held.count) +
           " frames, and OUT is one file of one image; give a frame pattern as OUT (such as "
           "out.####.png) to render each frame to its own file, or apply the effect in ffmpeg "
           "with -vf frei0r=facetta to make a movie";
  }
  return "holds " + HeldImagesText(held) +
         ", and the tool renders those --subimage N|NAME|all chooses (an index from 0, a name, "
         "or every one); an output that holds several (.tif, .exr) keeps the others as they are";
}

// Runs `step`, which names the file it opens by `path`; an error is named
// as the user knows the file (standard input's copy as standard input).
template <typename Step>
auto NamedAs(const std::string& path, const std::string& shownName, Step&& step) {
  try {
    return step();
  } catch (const ImageError& error) {
    const std::string what = error.what();
    if (path == shownName || !what.starts_with(path + ": ")) throw;
    throw ImageError(error.kind(), shownName + what.substr(path.size()));
  }
}

}  // namespace

FullDepthPixels::FullDepthPixels(SampleType type, int channels, int width)
    : type_(type),
      rowBytes_(static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) *
                SampleBytes(type)) {}

std::byte* FullDepthPixels::AddStrip(int rows) {
  const int firstRow =
      strips_.empty()
          ? 0
          : strips_.back().firstRow + static_cast<int>(strips_.back().bytes.size() / rowBytes_);
  strips_.push_back({firstRow, {}});
  strips_.back().bytes.resize(rowBytes_ * static_cast<std::size_t>(rows));
  return strips_.back().bytes.data();
}

const std::byte* FullDepthPixels::row(int y) const {
  // Every strip but the last has the rows of the first.
  const int stripRows = static_cast<int>(strips_.front().bytes.size() / rowBytes_);
  const Strip& strip = strips_[static_cast<std::size_t>(y / stripRows)];
  return strip.bytes.data() + static_cast<std::size_t>(y - strip.firstRow) * rowBytes_;
}

std::string HeldImageText(const HeldImage& image) {
  return (image.name.empty() ? "" : "\"" + image.name + "\" ") +
         SizeText(image.width, image.height) + ", " + std::to_string(image.channels) +
         (image.channels == 1 ? " channel" : " channels");
}

std::string HeldImagesText(const HeldImages& held) {
  std::string list;
  for (std::size_t i = 0; i < held.images.size(); ++i) {
    if (i > 0) list += "; ";
    list += std::to_string(i) + ": " + HeldImageText(held.images[i]);
  }
  if (list.empty()) return "1 image, without a name";
  return std::to_string(held.count) + (held.count == 1 ? " image (" : " images (") + list + ")";
}

std::unique_ptr<PixelSource> OpenImageSource(const std::string& path,
                                             const std::string& shownName) {
  return NamedAs(path, shownName, [&] {
    std::string error;
    std::unique_ptr<PixelSource> source = OpenSource(path, error);
    if (!source) RefuseInput(shownName, "not a readable image (" + FirstComplaint(error) + ")");
    return source;
  });
}

HeldImages HeldImagesOf(const std::string& path, const std::string& shownName) {
  return OpenImageSource(path, shownName)->held();
}

std::string ImageInFileName(const std::string& shownName, const HeldImages& held, int index) {
  if (held.frames) {
    return shownName + " (frame " + std::to_string(index + 1) + " of " +
           std::to_string(held.count) + ")";
  }
  std::string name = shownName + " (subimage " + std::to_string(index);
  if (index < static_cast<int>(held.images.size()) &&
      !held.images[static_cast<std::size_t>(index)].name.empty()) {
    name += " \"" + held.images[static_cast<std::size_t>(index)].name + "\"";
  }
  return name + ")";
}

ImageReader::ImageReader(const std::string& path, const std::string& shownName,
                         std::optional<int> image)
    : ImageReader(OpenImageSource(path, shownName), path, shownName, image) {}

ImageReader::ImageReader(std::unique_ptr<PixelSource> source, const std::string& path,
                         const std::string& shownName, std::optional<int> image)
    : path_(path), shownName_(shownName), source_(std::move(source)), held_(source_->held()) {
  if (image) {
    if (*image < 0 || *image >= held_.count) {
      RefuseInput(shownName_, "has no image " + std::to_string(*image) + "; it holds " +
                                  std::to_string(held_.count));
    }
    shownName_ = ImageInFileName(shownName, held_, *image);
    std::string complaint;
    if (!NamedAs(path, shownName_, [&] { return source_->SeekImage(*image, complaint); })) {
      RefuseInput(shownName_, "cannot be read (" + complaint + ")");
    }
  } else if (held_.count > 1) {
    // Rendering the first and dropping the rest would lose them unsaid.
    RefuseInput(shownName_, SeveralImagesText(held_));
  }
  const ImageDescription& description = source_->description();
  if (description.deep) RefuseInput(shownName_, "deep images are not supported");
  if (description.width <= 0 || description.height <= 0) {
    RefuseInput(shownName_,
                "zero-size image (" + SizeText(description.width, description.height) + " pixels)");
  }
  if (description.channels <= 0) RefuseInput(shownName_, "an image without channels");
  if (description.width > kLargestImageSide || description.height > kLargestImageSide) {
    RefuseInput(shownName_, SizeText(description.width, description.height) +
                                " pixels is larger than the plug-in's limit of " +
                                SizeText(kLargestImageSide, kLargestImageSide));
  }
  const std::optional<ChannelRoles> roles = RolesOf(description);
  if (!roles) {
    RefuseInput(shownName_, std::to_string(description.channels) + " channels (" +
                                ChannelNames(description) +
                                "); the tool takes grey, RGB, and either with alpha");
  }
  roles_ = *roles;
  convention_ = StoredConvention(source_->formatName(), description);
}

ImageReader::~ImageReader() = default;

const ImageDescription& ImageReader::description() const { return source_->description(); }

Metadata ImageReader::FullMetadata() const {
  Metadata metadata = description().metadata;
  // Whichever reader read the header.
  if (const NativeFormat* native = NativeFormatNamed(formatName());
      native && native->addWhatTheLibraryLeaves) {
    native->addWhatTheLibraryLeaves(path_, metadata);
  }
  return metadata;
}

bool KeepsFullDepth(SampleType type, const ChannelRoles& roles, AlphaConvention convention) {
  const bool straight = !roles.hasAlpha() || convention == AlphaConvention::kStraight;
  return !(type == SampleType::kUInt8 && straight);
}

refhost::Image StraightFrameOf(const FullDepthPixels& values, const ChannelRoles& roles,
                               AlphaConvention convention, WorkingSpace space, int width,
                               int height, util::ThreadPool* pool) {
  refhost::Image pixels = refhost::Image::Unset(HostRect{0, 0, width, height});
  ConvertRows(pool, 0, height, width, [&](int begin, int end) {
    std::vector<double> row(static_cast<std::size_t>(width) *
                            static_cast<std::size_t>(roles.count));
    for (int y = begin; y < end; ++y) {
      SamplesToDoubles(values.type(), values.row(y), row.data(), row.size());
      StraightPixelsFromValues(row.data(), roles, convention, width, pixels.row(y),
                               space == WorkingSpace::kSrgb);
    }
  });
  return pixels;
}

bool ImageReader::KeepsFullDepth() const {
  return imageio::KeepsFullDepth(description().type, roles_, convention_);
}

std::size_t ImageReader::MemoryNeeded() const {
  const ImageDescription& description = this->description();
  const std::size_t pixels =
      static_cast<std::size_t>(description.width) * static_cast<std::size_t>(description.height);
  // The frame the effect reads and the one it writes, the file's own values
  // where those cannot stand for them, and a few strips on the way.
  // A strip holds at most the whole file.
  const std::size_t fileBytes = pixels * description.pixelBytes;
  const std::size_t strip = std::min(kStripBytes, fileBytes > 0 ? fileBytes : kStripBytes);
  std::size_t bytes = pixels * 2 * sizeof(Pixel8) + 4 * strip;
  if (KeepsFullDepth()) {
    bytes +=
        pixels * static_cast<std::size_t>(description.channels) * SampleBytes(description.type);
  }
  return bytes;
}

void ImageReader::RefuseStrip(int firstRow, int endRow, const std::string& complaint) const {
  RefuseInput(shownName_, "corrupt or cut short: rows " + std::to_string(firstRow) + " to " +
                              std::to_string(endRow - 1) + " of " +
                              std::to_string(description().height) + " cannot be read" +
                              (complaint.empty() ? "" : " (" + complaint + ")"));
}

void ImageReader::DecodeStrips(SampleType type, std::size_t rowBytes,
                               const std::function<std::byte*(int rows)>& destination,
                               const std::function<void(int firstRow, int endRow)>& delivered,
                               util::ThreadPool* pool) {
  const ImageDescription& description = this->description();
  if (source_->staged() && type == description.type && pool && pool->threads() > 1) {
    DecodeStagedStrips(rowBytes, destination, delivered, *pool);
    return;
  }
  const int stripRows = StripRows(description, rowBytes);
  for (int y = 0; y < description.height; y += stripRows) {
    StopIfInterrupted(shownName_);
    const int end = std::min(description.height, y + stripRows);
    // Rows count from the file's own origin; a tiled file is read in whole
    // rows of tiles, which its scanline reading does not do.
    std::string complaint;
    const bool read = source_->ReadStrip(description.y + y, description.y + end, type,
                                         destination(end - y), complaint);
    if (!read || !complaint.empty()) RefuseStrip(y, end, complaint);
    if (delivered) delivered(y, end);
  }
}

void ImageReader::DecodeStagedStrips(std::size_t rowBytes,
                                     const std::function<std::byte*(int rows)>& destination,
                                     const std::function<void(int firstRow, int endRow)>& delivered,
                                     util::ThreadPool& pool) {
  const int height = description().height;
  const int stripRows = StripRows(description(), rowBytes);
  const int strips = (height + stripRows - 1) / stripRows;
  const auto firstRow = [stripRows](int strip) { return strip * stripRows; };
  const auto endRow = [stripRows, height](int strip) {
    return std::min(height, (strip + 1) * stripRows);
  };
  // Expanding takes most of the time and finishing the rest; each row may
  // need the row above, the stream needs all before it, so strip k is
  // expanded while strip k - 1 is finished, each in a buffer of its own, and
  // once all are expanded the rest of the stream is checked.
  std::vector<uint8_t> staged[2];
  for (int strip = 0; strip <= strips; ++strip) {
    StopIfInterrupted(shownName_);
    bool expanded = true;
    bool finished = true;
    const auto expand = [&] {
      expanded = strip < strips
                     ? source_->ExpandRows(endRow(strip) - firstRow(strip), staged[strip % 2])
                     : source_->EndStream();
    };
    const auto finish = [&] {
      const int done = strip - 1;
      const int rows = endRow(done) - firstRow(done);
      finished = source_->FinishRows(rows, staged[done % 2], destination(rows));
      if (finished && delivered) delivered(firstRow(done), endRow(done));
    };
    if (strip == 0) {
      expand();
    } else {
      pool.ParallelFor(2, 1, [&](int64_t begin, int64_t end) {
        for (int64_t task = begin; task < end; ++task) task == 0 ? finish() : expand();
      });
    }
    if (!finished) RefuseStrip(firstRow(strip - 1), endRow(strip - 1), source_->complaint());
    // The stream's end belongs to the last strip.
    const int failed = std::min(strip, strips - 1);
    if (!expanded) RefuseStrip(firstRow(failed), endRow(failed), source_->complaint());
  }
}

bool ImageReader::DecodesWhole() {
  const ImageDescription& description = this->description();
  // Rows of `type` every channel, as ReadStrip gives them.
  const std::size_t rowBytes = description.rowBytes();
  std::vector<std::byte> strip;
  try {
    DecodeStrips(description.type, rowBytes, [&](int rows) {
      strip.resize(rowBytes * static_cast<std::size_t>(rows));
      return strip.data();
    });
  } catch (const ImageError& error) {
    if (error.kind() != ImageErrorKind::kInput) throw;  // an interruption stays one
    return false;
  }
  return true;
}

SourceImage ImageReader::Read(util::ThreadPool* pool,
                              std::optional<WorkingSpaceChoice> workingSpace) {
  const ImageDescription& description = this->description();
  const bool keep = KeepsFullDepth();
  const WorkingSpace space = WorkingSpaceOf(description, workingSpace);
  const SampleType type = keep ? description.type : SampleType::kUInt8;
  const int width = description.width;
  const int channels = description.channels;
  const HostRect extent{0, 0, description.width, description.height};
  // Every row is converted into the frame before anything reads it.
  refhost::Image pixels;
  FullDepthPixels decoded(type, channels, width);
  if (keep) {
    DecodeStrips(
        type, decoded.rowBytes(), [&decoded](int rows) { return decoded.AddStrip(rows); }, {},
        pool);
    // The decoder is one stream; the conversion goes row by row, on the pool.
    pixels = StraightFrameOf(decoded, roles_, convention_, space, width, description.height, pool);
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
          ConvertRows(pool, firstRow, endRow, width, [&](int begin, int end) {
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
  source.description = description;
  source.formatName = source_->formatName();
  source.description.metadata = NamedAs(path_, shownName_, [&] { return FullMetadata(); });
  source.roles = roles_;
  source.convention = convention_;
  source.workingSpace = space;
  source.pixels = std::move(pixels);
  if (keep) source.fullDepth = std::move(decoded);
  return source;
}

}  // namespace facetta::imageio
