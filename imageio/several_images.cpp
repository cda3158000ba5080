/*
 * Picks images out of a file that holds several, and writes them all to one output, rendering some
 * and copying the rest. WriteSeveralImages goes over the input twice: first for the descriptions,
 * which the encoder is given together, then for the pixels, through fillRows callbacks handed to
 * Encode. The callbacks share one open source, one rendered turn and one StoredRows, so images
 * must be asked for in ascending order, each starting at row 0. The temporary file is decoded
 * again by EveryImageDecodes before Finish is called.
 */
#include "imageio/several_images.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "imageio/frame_composition.h"
#include "imageio/image_errors.h"
#include "imageio/image_metadata.h"
#include "imageio/image_strips.h"
#include "imageio/native_formats.h"
#include "imageio/output_file.h"
#include "imageio/output_format.h"
#include "imageio/standard_streams.h"

namespace facetta::imageio {

namespace {

// The rows of one image of a source, in the order an encoder asks for them,
// as the file stores them: a tiled file is read in whole rows of tiles,
// kept until the rows after them are asked for.
class StoredRows {
 public:
  // Keeps references to the source and the description, so both must outlive it. A row of 100
  // pixels with 4 half channels takes 100 * 4 * 2 = 800 bytes; with mixed types of 10 bytes a
  // pixel it takes 1000.
  StoredRows(PixelSource& source, const ImageDescription& description, SampleType type)
      : source_(source),
        description_(description),
        // Each channel in its own type where they differ.
        type_(description.mixedTypes ? SampleType::kUnknown : type),
        rowBytes_(static_cast<std::size_t>(description.width) *
                  (description.mixedTypes
                       ? description.pixelBytes
                       : static_cast<std::size_t>(description.channels) * SampleBytes(type))) {}

  std::size_t rowBytes() const { return rowBytes_; }

  // Rows [firstRow, endRow) from the image's top into `rows`; false, with
  // `complaint`, when they cannot be read.
  bool Read(int firstRow, int endRow, std::byte* rows, std::string& complaint) {
    const int tile = description_.tileHeight;
    if (tile <= 1) return Stored(firstRow, endRow, rows, complaint);
    // The range is widened to whole tiles and clipped to the image. With tiles of 64 rows and a
    // height of 150, rows 60 to 69 load [0, 128); rows 70 to 129 then reach past 128 and load [64,
    // 150). A request inside the held block reads nothing.
    if (firstRow < blockBegin_ || endRow > blockEnd_) {
      blockBegin_ = firstRow / tile * tile;
      blockEnd_ = std::min(description_.height, (endRow + tile - 1) / tile * tile);
      block_.resize(rowBytes_ * static_cast<std::size_t>(blockEnd_ - blockBegin_));
      if (!Stored(blockBegin_, blockEnd_, block_.data(), complaint)) {
        // An empty range makes the next request read again instead of taking a partly filled block
        // for good rows.
        blockEnd_ = blockBegin_;
        return false;
      }
    }
    std::copy_n(block_.data() + static_cast<std::size_t>(firstRow - blockBegin_) * rowBytes_,
                static_cast<std::size_t>(endRow - firstRow) * rowBytes_, rows);
    return true;
  }

 private:
  bool Stored(int firstRow, int endRow, std::byte* rows, std::string& complaint) {
    // Rows here count from the image's top, the source's from description_.y: with y at -10, row 0
    // is asked for as -10.
    const bool read = source_.ReadStrip(description_.y + firstRow, description_.y + endRow, type_,
                                        rows, complaint);
    return read && complaint.empty();
  }

  PixelSource& source_;
  const ImageDescription& description_;
  SampleType type_;
  std::size_t rowBytes_;
  std::vector<std::byte> block_;
  // The rows block_ holds, from blockBegin_ up to but not including blockEnd_; equal when it holds
  // none.
  int blockBegin_ = 0;
  int blockEnd_ = 0;
};

// What an image the effect leaves is written as: the input's own, placed
// where the writer can, with the metadata an output keeps.
ImageDescription CopiedDescription(const ImageDescription& input, const std::string& inputFormat,
                                   const OutputFile& file) {
  ImageDescription copy = input;
  copy.type =
      StoredType(file.formatName(), input.type, false, file.temporaryPath(), file.shownName());
  // Placement starts over as an untiled image at 0, 0 whose full window is its own pixels;
  // whatever CarryPlacement does not set stays so.
  copy.x = copy.y = copy.fullX = copy.fullY = 0;
  copy.fullWidth = copy.width;
  copy.fullHeight = copy.height;
  copy.tileWidth = copy.tileHeight = 0;
  CarryPlacement(input, file.writer(), copy);
  copy.metadata = {};
  CarryMetadata(input.metadata, inputFormat, file.formatName(), copy.type == input.type,
                copy.metadata);
  return copy;
}

// The image the effect renders in its turn: read, rendered and composed
// when its first rows are asked for, and held until the next one starts.
struct RenderedTurn {
  // The order of the members matters: they are destroyed last to first, so rows and composition go
  // before the images they were made from.
  SourceImage source;
  refhost::Image rendered;
  std::unique_ptr<FrameComposition> composition;
  std::function<void(int, int, std::byte*)> rows;
};

}  // namespace

std::optional<SubimageChoice> ParseSubimageChoice(const std::string& text) {
  if (text.empty()) return std::nullopt;
  SubimageChoice choice;
  int index = 0;
  // The number must take up the whole text: "2" is an index, while "2nd", "-1" and a number too
  // large for an int are names. An image actually named "all" or "2" is therefore reached only by
  // its index.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (text == "all") {
    choice.all = true;
  } else if (error == std::errc() && end == text.data() + text.size() && index >= 0) {
    choice.index = index;
  } else {
    choice.name = text;
  }
  return choice;
}

std::vector<int> ChosenImages(const SubimageChoice& choice, const HeldImages& held,
                              const std::string& shownName) {
  std::vector<int> chosen;
  if (choice.all) {
    for (int i = 0; i < held.count; ++i) chosen.push_back(i);
    return chosen;
  }
  if (choice.index) {
    if (*choice.index < held.count) return {*choice.index};
    RefuseInput(shownName, "has no image " + std::to_string(*choice.index) +
                               " (--subimage counts from 0); it holds " + HeldImagesText(held));
  }
  // Where several images share the name, the first is picked.
  for (std::size_t i = 0; i < held.images.size(); ++i) {
    if (held.images[i].name == choice.name) return {static_cast<int>(i)};
  }
  RefuseInput(shownName,
              "has no image named \"" + choice.name + "\"; it holds " + HeldImagesText(held));
}

WriterTraits OutputWriterFor(const std::string& output, const OutputSettings& settings,
                             const std::string& input) {
  std::string shownName;
  // The input is opened only when its format is needed to settle the output's; otherwise the
  // format passed on is empty.
  const std::string inputFormat = IsStandardStream(output) && settings.format.empty()
                                      ? OpenImageSource(input, input)->formatName()
                                      : std::string();
  return OutputWriterOf(output, settings, inputFormat, shownName);
}

std::size_t WriteSeveralImages(const std::string& input, const std::string& inputName,
                               const HeldImages& held, const std::vector<int>& rendered,
                               const RenderImage& render, const std::string& output,
                               const OutputSettings& settings) {
  const auto isRendered = [&](int index) {
    return std::find(rendered.begin(), rendered.end(), index) != rendered.end();
  };
  // Every image's description first: the writer is told them all at once.
  std::unique_ptr<PixelSource> described = OpenImageSource(input, inputName);
  const std::string inputFormat = described->formatName();
  OutputFile file(output, settings, inputFormat);
  const std::string& outputName = file.shownName();
  // Sized once and not resized later: StoredRows and the callbacks refer to elements of these
  // vectors while the encoder runs. stored is filled for copied images only, layouts for rendered
  // ones only.
  std::vector<ImageDescription> stored(static_cast<std::size_t>(held.count));
  std::vector<RenderedLayout> layouts(static_cast<std::size_t>(held.count));
  std::vector<EncodableFrame> images(static_cast<std::size_t>(held.count));
  for (int index = 0; index < held.count; ++index) {
    const std::size_t at = static_cast<std::size_t>(index);
    const std::string imageName = ImageInFileName(inputName, held, index);
    if (isRendered(index)) {
      // From the one source, which walks forward through the images.
      ImageReader reader(std::move(described), input, inputName, index);
      // The layout is worked out from what the reader knows without pixels, so nothing is rendered
      // in this pass.
      SourceImage head;
      head.description = reader.description();
      head.description.metadata = reader.FullMetadata();
      head.formatName = reader.formatName();
      head.roles = reader.roles();
      head.convention = reader.convention();
      layouts[at] = RenderedLayoutOf(head, file, settings);
      images[at].description = layouts[at].description;
      // The reader took the source over; without this the next image would find a null pointer.
      described = reader.TakeSource();
      continue;
    }
    std::string complaint;
    if (!described->SeekImage(index, complaint)) {
      RefuseInput(imageName, "cannot be read (" + complaint + ")");
    }
    stored[at] = described->description();
    if (stored[at].deep) RefuseInput(imageName, "deep images are not supported");
    images[at].description = CopiedDescription(stored[at], inputFormat, file);
  }
  // The first pass has walked to the last image, so the second opens the input afresh.
  described.reset();

  // One source walks forward through the images, copied and rendered; one
  // image rendered at a time is held.
  std::unique_ptr<PixelSource> copied = OpenImageSource(input, inputName);
  std::unique_ptr<StoredRows> copying;
  std::optional<RenderedTurn> turn;
  std::size_t clipped = 0;
  // The count must be taken before the composition goes. Calling this with no turn held does
  // nothing, so both kinds of image may start with it: turns that clip 3 and 5 pixels add up to 8.
  const auto endTurn = [&] {
    if (turn) clipped += turn->composition->clipped();
    turn.reset();
  };
  for (int index = 0; index < held.count; ++index) {
    const std::size_t at = static_cast<std::size_t>(index);
    const std::string imageName = ImageInFileName(inputName, held, index);
    if (isRendered(index)) {
      // The loop's own variables are captured by value, as they are gone by the time the encoder
      // calls; the rest are the function's locals, which last until it returns.
      images[at].fillRows = [&, index, at, imageName](int firstRow, int endRow, std::byte* rows) {
        StopIfInterrupted(outputName);
        // Row 0 marks the start of an image. The turn before is dropped first, so that two
        // rendered images are not held together.
        if (firstRow == 0) {
          endTurn();
          turn.emplace();
          ImageReader reader(std::move(copied), input, inputName, index);
          turn->source = reader.Read(settings.pool, settings.workingSpace);
          copied = reader.TakeSource();
          turn->rendered = render(turn->source, imageName);
          // The layout is the one from the first pass, so the rows composed match the description
          // given to the encoder.
          const RenderedLayout& layout = layouts[at];
          turn->composition =
              std::make_unique<FrameComposition>(turn->source, turn->rendered, layout.roles,
                                                 layout.description.type, layout.convention);
          turn->rows = RowsOnPool(*turn->composition, images[at].description, settings.pool);
        }
        turn->rows(firstRow, endRow, rows);
      };
      continue;
    }
    images[at].fillRows = [&, index, at, imageName](int firstRow, int endRow, std::byte* rows) {
      StopIfInterrupted(outputName);
      std::string complaint;
      if (firstRow == 0) {
        endTurn();
        if (!copied->SeekImage(index, complaint)) {
          RefuseInput(imageName, "cannot be read (" + complaint + ")");
        }
        // A new StoredRows for each image, so that no tile rows of the image before are served.
        // Rows are asked for in the type the output stores, unless the channels differ in type.
        copying = std::make_unique<StoredRows>(*copied, stored[at], images[at].description.type);
      }
      if (!copying->Read(firstRow, endRow, rows, complaint)) {
        RefuseInput(imageName, "corrupt or cut short: rows " + std::to_string(firstRow) + " to " +
                                   std::to_string(endRow - 1) + " of " +
                                   std::to_string(stored[at].height) + " cannot be read" +
                                   (complaint.empty() ? "" : " (" + complaint + ")"));
      }
    };
  }
  TheImageLibrary().Encode(images, file.formatName(), file.temporaryPath(), outputName);
  // No later image ends the last turn, so its clipped pixels are added here.
  endTurn();
  // Goes before the source it refers to.
  copying.reset();
  copied.reset();
  file.CheckWhole(EveryImageDecodes(file.temporaryPath()));
  file.Finish({});
  return clipped;
}

bool EveryImageDecodes(const std::string& path) {
  std::string error;
  const std::unique_ptr<PixelSource> source = OpenSource(path, error);
  if (!source) return false;
  const int count = source->held().count;
  std::vector<std::byte> strip;
  for (int index = 0; index < count; ++index) {
    std::string complaint;
    if (!source->SeekImage(index, complaint)) return false;
    const ImageDescription description = source->description();
    StoredRows rows(*source, description, description.type);
    int stripRows = RowsPerStrip(rows.rowBytes(), description.height);
    strip.resize(rows.rowBytes() * static_cast<std::size_t>(stripRows));
    // The last strip may be short: 100 rows in strips of 32 end with rows 96 to 99. The pixels are
    // thrown away; only whether they can be read counts.
    for (int y = 0; y < description.height; y += stripRows) {
      const int end = std::min(description.height, y + stripRows);
      if (!rows.Read(y, end, strip.data(), complaint)) return false;
    }
  }
  return true;
}

}  // namespace facetta::imageio
