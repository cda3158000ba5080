/*
 * Answers what an output format can do: its writer's traits, its extension and the sample type a
 * frame is stored as. Each question goes to the native table first and to the image library only
 * when the table has no row, so formats in the table are settled without calling the library.
 * Refusals go through RefuseOutput under the name the user knows the output by.
 */
#include "imageio/output_format.h"

#include <filesystem>
#include <vector>

#include "imageio/image_errors.h"
#include "imageio/native_formats.h"

namespace facetta::imageio {

namespace {

// Whether every value of `from` survives a trip through `to` (8 bits fit in
// a half's 11-bit mantissa; 16 in a float's 24; 32 in a double's 53).
bool Keeps(SampleType to, SampleType from) {
  if (to == from) return true;
  switch (from) {
    case SampleType::kUInt8:
      return to != SampleType::kUInt8;
    case SampleType::kUInt16:
      return to == SampleType::kFloat || to == SampleType::kUInt32 || to == SampleType::kDouble;
    case SampleType::kHalf:
      return to == SampleType::kFloat || to == SampleType::kDouble;
    case SampleType::kFloat:
    case SampleType::kUInt32:
      return to == SampleType::kDouble;
    default:
      return false;
  }
}

std::vector<SampleType> HeldTypes(const std::string& formatName, const std::string& scratchPath,
                                  const std::string& shownName) {
  if (const NativeFormat* native = NativeFormatNamed(formatName)) return native->heldTypes;
  return TheImageLibrary().HeldTypes(formatName, scratchPath, shownName);
}

// Three types read "A, B or C", two read "A or B".
std::string HeldText(const std::vector<SampleType>& held) {
  std::string text;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (i > 0) text += i + 1 == held.size() ? " or " : ", ";
    text += SampleTypeName(held[i]);
  }
  return text;
}

}  // namespace

WriterTraits WriterFor(const std::string& pathOrFormat, const std::string& shownName) {
  std::optional<WriterTraits> writer;
  if (const NativeFormat* native = NativeFormatFor(pathOrFormat)) {
    writer = native->writer;
  } else {
    writer = TheImageLibrary().Writer(pathOrFormat);
  }
  // The path "out" has no extension and is its own shown name, so the first message applies;
  // "out.xyz" is reported as '.xyz', and an unknown format name for standard output is quoted
  // whole. RefuseOutput must not return, since the writer is dereferenced below.
  if (!writer) {
    const std::string extension = std::filesystem::path(pathOrFormat).extension().string();
    RefuseOutput(shownName, extension.empty() && pathOrFormat == shownName
                                ? "no extension to tell the image format"
                                : "no image format is known for '" +
                                      (extension.empty() ? pathOrFormat : extension) + "'");
  }
  if (!writer->writesFile) {
    RefuseOutput(shownName,
                 "'" + writer->formatName +
                     "' writes no file; name an image format such as .png, .tif or .exr");
  }
  return *writer;
}

std::string ExtensionFor(const std::string& formatName) {
  if (const NativeFormat* native = NativeFormatNamed(formatName)) return native->extensions.front();
  return TheImageLibrary().ExtensionFor(formatName);
}

SampleType StoredType(const std::string& formatName, SampleType wanted, bool chosen,
                      const std::string& scratchPath, const std::string& shownName) {
  const std::vector<SampleType> held = HeldTypes(formatName, scratchPath, shownName);
  if (held.empty()) return wanted;  // the writer converts to what it can
  for (const SampleType type : held) {
    if (type == wanted) return type;
  }
  if (chosen) {
    RefuseOutput(shownName,
                 formatName + " files hold " + HeldText(held) + ", not " + SampleTypeName(wanted));
  }
  // Relies on the list running shallowest first, so the first type that keeps the values is also
  // the smallest. Half input with uint8, uint16 and float held gives float; float input with only
  // uint8 and uint16 held matches nothing and falls to the last, uint16.
  for (const SampleType type : held) {
    if (Keeps(type, wanted)) return type;
  }
  return held.back();
}

}  // namespace facetta::imageio
