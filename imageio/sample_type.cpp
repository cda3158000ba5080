/*
 * Gives the size and printed name of a sample type, and turns the names a user gives into types.
 * The table kDataFormats alone feeds parsing, the list of types and the text of their names, so
 * these three agree in content and order. Size and printed name come from switches over the enum.
 */
#include "imageio/sample_type.h"

#include <array>

namespace facetta::imageio {

namespace {

struct NamedType {
  const char* name;
  SampleType type;
};

// Shallowest first, as -d lists them.
constexpr std::array<NamedType, 6> kDataFormats{{
    {"uint8", SampleType::kUInt8},
    {"half", SampleType::kHalf},
    {"uint16", SampleType::kUInt16},
    {"float", SampleType::kFloat},
    {"uint32", SampleType::kUInt32},
    {"double", SampleType::kDouble},
}};

}  // namespace

std::size_t SampleBytes(SampleType type) {
  switch (type) {
    case SampleType::kUInt8:
    case SampleType::kInt8:
      return 1;
    case SampleType::kUInt16:
    case SampleType::kInt16:
    case SampleType::kHalf:
      return 2;
    case SampleType::kUInt32:
    case SampleType::kInt32:
    case SampleType::kFloat:
      return 4;
    case SampleType::kUInt64:
    case SampleType::kInt64:
    case SampleType::kDouble:
      return 8;
    case SampleType::kUnknown:
      break;
  }
  // kUnknown ends here, so a row size multiplied from it is 0.
  return 0;
}

std::string SampleTypeName(SampleType type) {
  switch (type) {
    case SampleType::kUInt8:
      return "uint8";
    case SampleType::kInt8:
      return "int8";
    case SampleType::kUInt16:
      return "uint16";
    case SampleType::kInt16:
      return "int16";
    case SampleType::kUInt32:
      // The printed name differs from the table's "uint32", so it does not go back through
      // ParseDataFormat.
      return "uint";
    case SampleType::kInt32:
      return "int";
    case SampleType::kUInt64:
      return "uint64";
    case SampleType::kInt64:
      return "int64";
    case SampleType::kHalf:
      return "half";
    case SampleType::kFloat:
      return "float";
    case SampleType::kDouble:
      return "double";
    case SampleType::kUnknown:
      break;
  }
  return "unknown";
}

std::optional<SampleType> ParseDataFormat(const std::string& name) {
  for (const NamedType& named : kDataFormats) {
    // The match is exact, case included: "half" gives kHalf, "Half" gives none.
    if (name == named.name) return named.type;
  }
  return std::nullopt;
}

std::vector<SampleType> DataFormats() {
  std::vector<SampleType> types;
  for (const NamedType& named : kDataFormats) types.push_back(named.type);
  return types;
}

std::string DataFormatNames() {
  std::string names;
  for (const NamedType& named : kDataFormats) {
    // The comma goes before each name but the first: "uint8, half, uint16" and so on.
    names += (names.empty() ? "" : ", ") + std::string(named.name);
  }
  return names;
}

}  // namespace facetta::imageio
