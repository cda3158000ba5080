/*
 * Converts OpenImageIO's sample types, attributes and image specs to the tool's SampleType,
 * Attribute and ImageDescription, and back. Sample types cross by a plain cast of their number,
 * which the assertions at the top back up. DescriptionOf takes a reader's spec and passes its
 * attributes through AttributeOf; SpecOf builds the spec a writer is opened with and sends them
 * back through ParamOf. The functions share no state.
 */
#include "imageio/oiio/description_conversion.h"

#include <cstring>
#include <vector>

namespace facetta::imageio::oiio {

namespace {

// TypeOf and SampleTypeOf cast between the two enums without a table, so a number that differed
// would silently turn one sample type into another; here it stops the build instead.
static_assert(static_cast<int>(SampleType::kUInt8) == OIIO::TypeDesc::UINT8);
static_assert(static_cast<int>(SampleType::kUInt16) == OIIO::TypeDesc::UINT16);
static_assert(static_cast<int>(SampleType::kHalf) == OIIO::TypeDesc::HALF);
static_assert(static_cast<int>(SampleType::kFloat) == OIIO::TypeDesc::FLOAT);
static_assert(static_cast<int>(SampleType::kDouble) == OIIO::TypeDesc::DOUBLE);
static_assert(kTextBaseType == OIIO::TypeDesc::STRING);

Attribute AttributeOf(const OIIO::ParamValue& value) {
  const OIIO::TypeDesc type = value.type();
  Attribute attribute;
  attribute.name = value.name().string();
  attribute.type = {type.basetype, type.aggregate, type.vecsemantics, type.arraylen};
  attribute.values = value.nvalues();
  // Aggregate and array length multiply in: one value of a 4x4 matrix type has 16 elements, two
  // have 32.
  const std::size_t elements = static_cast<std::size_t>(value.nvalues()) * type.basevalues();
  if (type.basetype == OIIO::TypeDesc::STRING) {
    // A string attribute's data is an array of ustring handles, not characters, so the texts are
    // copied out instead of the raw bytes.
    const auto* texts = static_cast<const OIIO::ustring*>(value.data());
    for (std::size_t i = 0; i < elements; ++i) attribute.texts.push_back(texts[i].string());
  } else {
    const auto* bytes = static_cast<const std::byte*>(value.data());
    attribute.bytes.assign(bytes, bytes + static_cast<std::size_t>(value.nvalues()) * type.size());
  }
  return attribute;
}

OIIO::ParamValue ParamOf(const Attribute& attribute) {
  OIIO::TypeDesc type(static_cast<OIIO::TypeDesc::BASETYPE>(attribute.type.basetype),
                      static_cast<OIIO::TypeDesc::AGGREGATE>(attribute.type.aggregate),
                      static_cast<OIIO::TypeDesc::VECSEMANTICS>(attribute.type.vecsemantics),
                      attribute.type.arraylen);
  if (attribute.isText()) {
    std::vector<OIIO::ustring> texts;
    for (const std::string& text : attribute.texts) texts.emplace_back(text);
    // ParamValue makes its own copy of the data, so the local vector may go at return.
    return OIIO::ParamValue(attribute.name, type, attribute.values, texts.data());
  }
  return OIIO::ParamValue(attribute.name, type, attribute.values, attribute.bytes.data());
}

}  // namespace

OIIO::TypeDesc TypeOf(SampleType type) {
  return OIIO::TypeDesc(static_cast<OIIO::TypeDesc::BASETYPE>(type));
}

SampleType SampleTypeOf(OIIO::TypeDesc type) { return static_cast<SampleType>(type.basetype); }

ImageDescription DescriptionOf(const OIIO::ImageSpec& spec) {
  ImageDescription description;
  description.width = spec.width;
  description.height = spec.height;
  description.x = spec.x;
  description.y = spec.y;
  description.fullX = spec.full_x;
  description.fullY = spec.full_y;
  description.fullWidth = spec.full_width;
  description.fullHeight = spec.full_height;
  description.channels = spec.nchannels;
  description.channelNames = spec.channelnames;
  description.alphaChannel = spec.alpha_channel;
  description.type = SampleTypeOf(spec.format);
  // With true the channels' own types are summed: three half channels and a float one make 3 * 2 +
  // 4 = 10 bytes.
  description.pixelBytes = spec.pixel_bytes(true);
  description.mixedTypes = !spec.channelformats.empty();
  for (const OIIO::TypeDesc& type : spec.channelformats) {
    description.channelTypes.push_back(SampleTypeOf(type));
  }
  description.tileWidth = spec.tile_width;
  description.tileHeight = spec.tile_height;
  description.deep = spec.deep;
  for (const OIIO::ParamValue& value : spec.extra_attribs) {
    description.metadata.Add(AttributeOf(value));
  }
  return description;
}

// Tile size and the deep flag are not carried over, so the spec stays one of flat scanlines, which
// is how LibraryOutput writes its rows.
OIIO::ImageSpec SpecOf(const ImageDescription& description) {
  OIIO::ImageSpec spec(description.width, description.height, description.channels,
                       TypeOf(description.type));
  spec.x = description.x;
  spec.y = description.y;
  spec.full_x = description.fullX;
  spec.full_y = description.fullY;
  spec.full_width = description.fullWidth;
  spec.full_height = description.fullHeight;
  if (!description.channelNames.empty()) spec.channelnames = description.channelNames;
  // Set even when there is no alpha, because the constructor takes the fourth of four channels for
  // one.
  spec.alpha_channel = description.alphaChannel;
  // A copied image keeps each channel's type (an EXR's half colour beside
  // its float depth).
  for (const SampleType type : description.channelTypes)
    spec.channelformats.push_back(TypeOf(type));
  for (const Attribute& attribute : description.metadata.attributes()) {
    spec.extra_attribs.push_back(ParamOf(attribute));
  }
  return spec;
}

}  // namespace facetta::imageio::oiio
