// The type of one sample of a file's pixels: its size and its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace facetta::imageio {

// The numbers are the image library's, so that its types map one to one.
enum class SampleType : uint8_t {
  kUnknown = 0,
  kUInt8 = 2,
  kInt8 = 3,
  kUInt16 = 4,
  kInt16 = 5,
  kUInt32 = 6,
  kInt32 = 7,
  kUInt64 = 8,
  kInt64 = 9,
  kHalf = 10,
  kFloat = 11,
  kDouble = 12,
};

// Bytes a sample takes; 0 for kUnknown.
std::size_t SampleBytes(SampleType type);

// "uint8", "half", ...: the names oiiotool takes and prints.
std::string SampleTypeName(SampleType type);

// The types -d takes: "uint8", "uint16", "uint32", "half", "float" or "double".
std::optional<SampleType> ParseDataFormat(const std::string& name);
std::string DataFormatNames();
// The same types, shallowest first: the order in which a type a format does
// not hold is replaced.
std::vector<SampleType> DataFormats();

}  // namespace facetta::imageio
