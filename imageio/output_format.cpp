#include "imageio/output_format.h"

#include <OpenImageIO/filesystem.h>

#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "imageio/image_errors.h"
#include "imageio/png_format.h"

namespace facetta::imageio {

namespace {

using OIIO::TypeDesc;

struct NamedType {
  const char* name;
  TypeDesc::BASETYPE type;
};

// Shallowest first: the order in which a type that is not held is replaced.
constexpr std::array<NamedType, 6> kTypes{{
    {"uint8", TypeDesc::UINT8},
    {"half", TypeDesc::HALF},
    {"uint16", TypeDesc::UINT16},
    {"float", TypeDesc::FLOAT},
    {"uint32", TypeDesc::UINT32},
    {"double", TypeDesc::DOUBLE},
}};

// Whether every value of `from` survives a trip through `to` (8 bits fit in
// a half's 11-bit mantissa; 16 in a float's 24; 32 in a double's 53).
bool Keeps(TypeDesc to, TypeDesc from) {
  if (to == from) return true;
  switch (from.basetype) {
    case TypeDesc::UINT8:
      return to != TypeDesc::UINT8;
    case TypeDesc::UINT16:
      return to == TypeDesc::FLOAT || to == TypeDesc::UINT32 || to == TypeDesc::DOUBLE;
    case TypeDesc::HALF:
      return to == TypeDesc::FLOAT || to == TypeDesc::DOUBLE;
    case TypeDesc::FLOAT:
    case TypeDesc::UINT32:
      return to == TypeDesc::DOUBLE;
    default:
      return false;
  }
}

// The types a format stores, learnt by asking its writer once per run.
std::vector<TypeDesc> HeldTypes(const std::string& formatName, const std::string& scratchPath) {
  // PNG goes through the tool's own encoder; the library's PNG writer,
  // closed without pixels after a trial, complains on stderr.
  if (formatName == "png") return {kPngSampleTypes.begin(), kPngSampleTypes.end()};
  static std::mutex mutex;
  static std::map<std::string, std::vector<TypeDesc>> known;
  std::lock_guard lock(mutex);
  if (const auto found = known.find(formatName); found != known.end()) return found->second;
  std::vector<TypeDesc> held;
  for (const NamedType& named : kTypes) {
    auto output = OIIO::ImageOutput::create(formatName);
    if (!output) break;
    const TypeDesc type(named.type);
    if (output->open(scratchPath, OIIO::ImageSpec(1, 1, 3, type)) && output->spec().format == type)
      held.push_back(type);
    output->geterror();
    // Closed without pixels, the trial file is left for the real open to replace.
    output.reset();
    OIIO::geterror();
  }
  return known[formatName] = held;
}

std::string HeldText(const std::vector<TypeDesc>& held) {
  std::string text;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (i > 0) text += i + 1 == held.size() ? " or " : ", ";
    text += held[i].c_str();
  }
  return text;
}

}  // namespace

std::unique_ptr<OIIO::ImageOutput> CreateOutput(const std::string& pathOrFormat,
                                                const std::string& shownName) {
  auto output = OIIO::ImageOutput::create(pathOrFormat);
  if (!output) {
    OIIO::geterror();  // consumed, so that it does not turn up with a later error
    const std::string extension = std::filesystem::path(pathOrFormat).extension().string();
    RefuseOutput(shownName, extension.empty() && pathOrFormat == shownName
                                ? "no extension to tell the image format"
                                : "no image format is known for '" +
                                      (extension.empty() ? pathOrFormat : extension) + "'");
  }
  if (output->supports("procedural")) {
    RefuseOutput(shownName,
                 "'" + std::string(output->format_name()) +
                     "' writes no file; name an image format such as .png, .tif or .exr");
  }
  return output;
}

std::string ExtensionFor(const std::string& formatName) {
  const auto& extensions = OIIO::get_extension_map();
  const auto found = extensions.find(formatName);
  if (found == extensions.end() || found->second.empty()) return "." + formatName;
  return "." + found->second.front();
}

std::optional<TypeDesc> ParseDataFormat(const std::string& name) {
  for (const NamedType& named : kTypes) {
    if (name == named.name) return TypeDesc(named.type);
  }
  return std::nullopt;
}

std::string DataFormatNames() {
  std::string names;
  for (const NamedType& named : kTypes)
    names += (names.empty() ? "" : ", ") + std::string(named.name);
  return names;
}

TypeDesc StoredType(const std::string& formatName, TypeDesc wanted, bool chosen,
                    const std::string& scratchPath, const std::string& shownName) {
  const std::vector<TypeDesc> held = HeldTypes(formatName, scratchPath);
  if (held.empty()) return wanted;  // the writer converts to what it can
  for (const TypeDesc& type : held) {
    if (type == wanted) return type;
  }
  if (chosen) {
    RefuseOutput(shownName,
                 formatName + " files hold " + HeldText(held) + ", not " + wanted.c_str());
  }
  for (const TypeDesc& type : held) {
    if (Keeps(type, wanted)) return type;
  }
  return held.back();
}

}  // namespace facetta::imageio
