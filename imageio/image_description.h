// What a file says of its image beside the pixels: size, place, channels,
// sample type and metadata. Metadata keeps the image library's names and
// types (ICCProfile as bytes, XResolution as a float, ...), so that whatever
// one format's reader finds another's writer can store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/sample_type.h"

namespace facetta::imageio {

// An attribute's type, as the image library spells types: a base type (a
// SampleType's number, 13 for text), an aggregate (1 scalar, 2 to 4 a
// vector, 9 and 16 a matrix), a meaning of the vector, and an array length
// (0: no array, -1: of unstated length).
struct AttributeType {
  uint8_t basetype = 0;
  uint8_t aggregate = 1;
  uint8_t vecsemantics = 0;
  int32_t arraylen = 0;
  bool operator==(const AttributeType&) const = default;
};

inline constexpr uint8_t kTextBaseType = 13;
inline constexpr AttributeType kTextAttribute{kTextBaseType, 1, 0, 0};
inline constexpr AttributeType kIntAttribute{static_cast<uint8_t>(SampleType::kInt32), 1, 0, 0};
inline constexpr AttributeType kFloatAttribute{static_cast<uint8_t>(SampleType::kFloat), 1, 0, 0};

struct Attribute {
  std::string name;
  AttributeType type;
  int values = 1;  // of `type` each
  // Text: every element in `texts`; other types: their bytes in `bytes`.
  std::vector<std::string> texts;
  std::vector<std::byte> bytes;
  bool operator==(const Attribute&) const = default;

  bool isText() const { return type.basetype == kTextBaseType; }
  // The elements of one value: aggregate times array length.
  std::size_t elements() const;
};

// The `index`-th number of a numeric attribute's values; none for text, a
// half, or past its end.
std::optional<double> NumberOf(const Attribute& attribute, std::size_t index);

class Metadata {
 public:
  const std::vector<Attribute>& attributes() const { return attributes_; }
  const Attribute* Find(std::string_view name) const;
  // A numeric scalar as a float or an int, text as written; `fallback`
  // when missing or of another kind.
  float GetFloat(std::string_view name, float fallback) const;
  int GetInt(std::string_view name, int fallback) const;
  std::string GetText(std::string_view name, std::string fallback = {}) const;

  // Adds, or replaces an attribute of the same name in its place.
  void Set(Attribute attribute);
  void SetText(const std::string& name, const std::string& text);
  void SetInt(const std::string& name, int value);
  void SetFloat(const std::string& name, float value);
  void Add(Attribute attribute) { attributes_.push_back(std::move(attribute)); }
  void Erase(std::string_view name);
  bool operator==(const Metadata&) const = default;

 private:
  std::vector<Attribute> attributes_;
};

struct ImageDescription {
  int width = 0;
  int height = 0;
  // Where the pixels stand (an EXR's data window) and the picture they are
  // part of (its display window).
  int x = 0;
  int y = 0;
  int fullX = 0;
  int fullY = 0;
  int fullWidth = 0;
  int fullHeight = 0;
  int channels = 0;
  std::vector<std::string> channelNames;
  int alphaChannel = -1;
  SampleType type = SampleType::kUInt8;
  // The bytes of one pixel as the file stores it; channels of several types
  // (an EXR with half colour and float depth) add up their own.
  std::size_t pixelBytes = 0;
  bool mixedTypes = false;
  // Each channel's own type where they differ (mixedTypes); empty otherwise.
  std::vector<SampleType> channelTypes;
  int tileWidth = 0;
  int tileHeight = 0;
  bool deep = false;
  Metadata metadata;

  std::size_t rowBytes() const;  // of `type`, every channel
};

// A description of `width` x `height` pixels of `channels` of `type`, at 0, 0,
// the channels named as image files name them: grey Y, grey and alpha Y and
// A, R, G, B, then A; alpha the last of two or four.
ImageDescription DescribeImage(int width, int height, int channels, SampleType type);

}  // namespace facetta::imageio
