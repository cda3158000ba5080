/*
 * Keeps image metadata as a list of named, typed attributes and turns them into plain values on
 * request. Numbers are held as raw bytes and texts as strings, so the numeric getters go through
 * ScalarOf and NumberOf, which check type and size before reading, and give the caller's fallback
 * when the value does not fit. The setters build an attribute and pass it to Set, which replaces
 * one of the same name. DescribeImage fills in the geometry and channel layout of a plain image.
 */
#include "imageio/image_description.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace facetta::imageio {

namespace {

template <typename Value>
Value Read(const std::byte* bytes) {
  // Copied rather than read through a cast pointer, because the bytes need not be aligned for
  // Value.
  Value value{};
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// A base type outside the known ones passes here as well; NumberOf then gives nothing for it.
bool IsInteger(SampleType type) {
  return type != SampleType::kHalf && type != SampleType::kFloat && type != SampleType::kDouble;
}

// A scalar's value, when it is one: a number, or a text that is one number
// whole (the image library reads "1.5" as 1.5 when asked for a float).
std::optional<double> ScalarOf(const Attribute& attribute, bool integer) {
  // A rational has two elements, so it is no scalar and the getters answer with their fallback.
  if (attribute.values != 1 || attribute.elements() != 1) return std::nullopt;
  if (attribute.isText()) {
    // An empty text has to be refused here: parsing would stop at its start, which is also its
    // end, and pass the check below as 0.
    if (attribute.texts.size() != 1 || attribute.texts.front().empty()) return std::nullopt;
    const std::string& text = attribute.texts.front();
    char* end = nullptr;
    const double value = integer ? static_cast<double>(std::strtol(text.c_str(), &end, 10))
                                 : std::strtod(text.c_str(), &end);
    // The parse must reach the end of the text: "12px" is refused, and so is "1.5" when an integer
    // is asked for, as strtol stops at the point.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
  }
  const auto type = static_cast<SampleType>(attribute.type.basetype);
  // Asked for an int, the library answers only for integer types.
  if (integer && !IsInteger(type)) return std::nullopt;
  return NumberOf(attribute, 0);
}

template <typename Value>
Attribute ScalarAttribute(const std::string& name, AttributeType type, Value value) {
  // The byte count comes from Value, so its size must match the type's, by which NumberOf steps.
  Attribute attribute{name, type, 1, {}, std::vector<std::byte>(sizeof value)};
  std::memcpy(attribute.bytes.data(), &value, sizeof value);
  return attribute;
}

}  // namespace

// The index counts base samples, not whole elements: index 1 of an int32 pair reads bytes 4 to 7
// and needs at least 8 held.
std::optional<double> NumberOf(const Attribute& attribute, std::size_t index) {
  const auto type = static_cast<SampleType>(attribute.type.basetype);
  const std::size_t size = SampleBytes(type);
  if (attribute.isText() || size == 0 || attribute.bytes.size() < (index + 1) * size) {
    return std::nullopt;
  }
  const std::byte* bytes = attribute.bytes.data() + index * size;
  switch (type) {
    case SampleType::kUInt8:
      return Read<uint8_t>(bytes);
    case SampleType::kInt8:
      return Read<int8_t>(bytes);
    case SampleType::kUInt16:
      return Read<uint16_t>(bytes);
    case SampleType::kInt16:
      return Read<int16_t>(bytes);
    case SampleType::kUInt32:
      return Read<uint32_t>(bytes);
    case SampleType::kInt32:
      return Read<int32_t>(bytes);
    case SampleType::kUInt64:
      // A double holds whole numbers exactly only up to 2^53; larger 64-bit values are rounded.
      return static_cast<double>(Read<uint64_t>(bytes));
    case SampleType::kInt64:
      return static_cast<double>(Read<int64_t>(bytes));
    case SampleType::kFloat:
      return Read<float>(bytes);
    case SampleType::kDouble:
      return Read<double>(bytes);
    default:
      return std::nullopt;  // halves are not read here
  }
}

std::size_t Attribute::elements() const {
  // An arraylen of 0 or less counts as one: aggregate 3 gives 3 elements with arraylen 0 and 12
  // with arraylen 4.
  return std::size_t{type.aggregate} * static_cast<std::size_t>(std::max(type.arraylen, 1));
}

// The pointer leads into the held list, so a later Set or Erase may leave it dangling.
const Attribute* Metadata::Find(std::string_view name) const {
  for (const Attribute& attribute : attributes_) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

float Metadata::GetFloat(std::string_view name, float fallback) const {
  const Attribute* attribute = Find(name);
  const std::optional<double> value = attribute ? ScalarOf(*attribute, false) : std::nullopt;
  return value ? static_cast<float>(*value) : fallback;
}

// A float attribute gives the fallback rather than a truncated value, while the text "12" gives
// 12.
int Metadata::GetInt(std::string_view name, int fallback) const {
  const Attribute* attribute = Find(name);
  const std::optional<double> value = attribute ? ScalarOf(*attribute, true) : std::nullopt;
  return value ? static_cast<int>(*value) : fallback;
}

// Numbers are not turned into text, and a list of several texts gives the fallback.
std::string Metadata::GetText(std::string_view name, std::string fallback) const {
  const Attribute* attribute = Find(name);
  if (!attribute || !attribute->isText() || attribute->texts.size() != 1) return fallback;
  return attribute->texts.front();
}

// A replaced attribute keeps its place in the list; a new one goes to the end.
void Metadata::Set(Attribute attribute) {
  for (Attribute& held : attributes_) {
    if (held.name == attribute.name) {
      held = std::move(attribute);
      return;
    }
  }
  attributes_.push_back(std::move(attribute));
}

void Metadata::SetText(const std::string& name, const std::string& text) {
  Set({name, kTextAttribute, 1, {text}, {}});
}

void Metadata::SetInt(const std::string& name, int value) {
  Set(ScalarAttribute(name, kIntAttribute, int32_t{value}));
}

void Metadata::SetFloat(const std::string& name, float value) {
  Set(ScalarAttribute(name, kFloatAttribute, value));
}

void Metadata::Erase(std::string_view name) {
  std::erase_if(attributes_, [name](const Attribute& attribute) { return attribute.name == name; });
}

std::size_t ImageDescription::rowBytes() const {
  // Widened before multiplying, so that a large row does not overflow int.
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * SampleBytes(type);
}

ImageDescription DescribeImage(int width, int height, int channels, SampleType type) {
  ImageDescription description;
  description.width = width;
  description.height = height;
  description.fullWidth = width;
  description.fullHeight = height;
  description.channels = channels;
  description.type = type;
  description.pixelBytes = static_cast<std::size_t>(channels) * SampleBytes(type);
  // Shorter rows are padded with null pointers, so only the first `channels` names of a row may be
  // read.
  static const char* const kNames[][4] = {{"Y"}, {"Y", "A"}, {"R", "G", "B"}, {"R", "G", "B", "A"}};
  if (channels >= 1 && channels <= 4) {
    description.channelNames.assign(kNames[channels - 1], kNames[channels - 1] + channels);
    // Even counts end in alpha: index 1 of 2, index 3 of 4. One and three channels have none,
    // marked -1.
    description.alphaChannel = channels % 2 == 0 ? channels - 1 : -1;
  }
  return description;
}

}  // namespace facetta::imageio
