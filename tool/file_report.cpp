/*
 * Describes one image file as text or as JSON. FactsOf opens the file once and gathers the facts
 * both forms need, so that FileReport and FileJson differ in layout but cannot disagree on what
 * the file is. Both turn attribute values into text through ValueText, so metadata numbers are
 * strings in the JSON too.
 */
#include "tool/file_report.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "imageio/image_file.h"
#include "imageio/image_metadata.h"
#include "imageio/image_reader.h"

namespace facetta::tool {

namespace {

using Json = nlohmann::ordered_json;

// An attribute's value as text: a text as it is, numbers one after another.
std::string ValueText(const imageio::Attribute& attribute) {
  std::ostringstream text;
  if (attribute.isText()) {
    for (std::size_t i = 0; i < attribute.texts.size(); ++i) {
      text << (i > 0 ? ", " : "") << attribute.texts[i];
    }
    return text.str();
  }
  const std::size_t size =
      imageio::SampleBytes(static_cast<imageio::SampleType>(attribute.type.basetype));
  // The count comes from the bytes held. A type whose sample size is 0 gives a count of 0, which
  // avoids a division by zero and yields an empty text.
  const std::size_t count = size > 0 ? attribute.bytes.size() / size : 0;
  // Long values are summed up by size to keep the report readable: 16 four-byte floats are listed,
  // 17 of them print as "68 bytes".
  if (count > 16) return std::to_string(attribute.bytes.size()) + " bytes";
  for (std::size_t i = 0; i < count; ++i) {
    // A number that cannot be had prints as 0, so the later ones keep their places.
    text << (i > 0 ? ", " : "") << static_cast<float>(imageio::NumberOf(attribute, i).value_or(0));
  }
  return text.str();
}

struct FileFacts {
  std::string format;
  imageio::ImageDescription description;
  std::string convention;
  std::string workingSpace;
  imageio::Metadata kept;
  imageio::HeldImages held;
};

// Throws for a file that cannot be read, so callers start their text only once the facts are
// complete.
FileFacts FactsOf(const std::string& path) {
  imageio::CheckReadable(path);
  // A file of several is described by its first image, and what it holds.
  std::unique_ptr<imageio::PixelSource> source = imageio::OpenImageSource(path, path);
  // Taken before the source is moved into the reader on the next statement; after that `source` is
  // null.
  const imageio::HeldImages held = source->held();
  // Index 0 is asked for only when the file holds more than one image; a file with a single image
  // is opened without a choice.
  const imageio::ImageReader reader(std::move(source), path, path,
                                    held.count > 1 ? std::optional<int>(0) : std::nullopt);
  FileFacts facts;
  facts.held = held;
  facts.format = reader.formatName();
  facts.description = reader.description();
  facts.convention =
      reader.convention() == imageio::AlphaConvention::kAssociated ? "associated" : "straight";
  // Replaces the convention set just above, which means nothing for an image without an alpha
  // channel.
  if (!reader.roles().hasAlpha()) facts.convention = "no alpha";
  facts.workingSpace =
      imageio::WorkingSpaceOf(facts.description, std::nullopt) == imageio::WorkingSpace::kSrgb
          ? "sRGB-encoded linear values"
          : "the values as stored";
  // The file's format is passed as both source and target, so what is kept is what an output of
  // the same format would carry.
  imageio::CarryMetadata(reader.FullMetadata(), facts.format, facts.format, true, facts.kept);
  return facts;
}

}  // namespace

std::string FileReport(const std::string& path) {
  const FileFacts facts = FactsOf(path);
  const imageio::ImageDescription& d = facts.description;
  std::ostringstream text;
  text << path << ": " << facts.format << ", " << d.width << " x " << d.height << ", " << d.channels
       << " channel" << (d.channels == 1 ? "" : "s") << " (";
  for (std::size_t i = 0; i < d.channelNames.size(); ++i)
    text << (i ? ", " : "") << d.channelNames[i];
  text << ") of " << imageio::SampleTypeName(d.type) << "\n";
  // Frames and subimages share one count, and the flag tells which they are. A count of 1 prints
  // neither line, and only subimages are listed one by one.
  if (facts.held.frames && facts.held.count > 1) {
    text << "  frames: " << facts.held.count << " (the first described)\n";
  } else if (facts.held.count > 1) {
    text << "  subimages: " << facts.held.count << " (the first described)\n";
    for (std::size_t i = 0; i < facts.held.images.size(); ++i) {
      text << "    " << i << ": " << imageio::HeldImageText(facts.held.images[i]) << "\n";
    }
  }
  text << "  alpha: " << facts.convention << "\n";
  text << "  the effect works on: " << facts.workingSpace << "\n";
  // An image at 0, 0 whose size equals the full size gets no placement line.
  if (d.x != 0 || d.y != 0 || d.fullWidth != d.width || d.fullHeight != d.height) {
    text << "  placed at " << d.x << ", " << d.y << " in " << d.fullWidth << " x " << d.fullHeight
         << " at " << d.fullX << ", " << d.fullY << "\n";
  }
  text << "  metadata, carried to outputs whose format holds it:"
       << (facts.kept.attributes().empty() ? " none" : "") << "\n";
  for (const imageio::Attribute& attribute : facts.kept.attributes()) {
    text << "    " << attribute.name << ": " << ValueText(attribute) << "\n";
  }
  return text.str();
}

std::string FileJson(const std::string& path) {
  const FileFacts facts = FactsOf(path);
  const imageio::ImageDescription& d = facts.description;
  // Made an object from the start, so a file without metadata gives {} and not null. An attribute
  // name that occurs twice keeps the later value.
  Json metadata = Json::object();
  for (const imageio::Attribute& attribute : facts.kept.attributes()) {
    metadata[attribute.name] = ValueText(attribute);
  }
  // Likewise an array from the start, so that no images give [] and not null.
  Json subimages = Json::array();
  for (const imageio::HeldImage& image : facts.held.images) {
    subimages.push_back({{"name", image.name},
                         {"width", image.width},
                         {"height", image.height},
                         {"channels", image.channels}});
  }
  // Every key is present for every file, so scripts need not test for them. A file of frames has
  // its count in "frames" and an empty "subimages"; any other file has 1 in "frames".
  const Json report{{"file", path},
                    {"format", facts.format},
                    {"width", d.width},
                    {"height", d.height},
                    {"channels", d.channelNames},
                    {"type", imageio::SampleTypeName(d.type)},
                    {"alpha", facts.convention},
                    {"working_space", facts.workingSpace},
                    {"origin", {d.x, d.y}},
                    {"display_window", {d.fullX, d.fullY, d.fullWidth, d.fullHeight}},
                    {"frames", facts.held.frames ? facts.held.count : 1},
                    {"subimages", facts.held.frames ? Json::array() : subimages},
                    {"metadata_kept", metadata}};
  // Paths and metadata may hold bytes that are not UTF-8. The default handler would throw on them;
  // this one puts the replacement character in their place.
  return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace facetta::tool
