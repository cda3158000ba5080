/*
 * Reads a preset file and hands its values over one by one. The text is read whole under a size
 * limit, parsed as JSON, and each entry of its "parameters" object is matched by option name
 * against the effect's parameters, then passed as text to `FrameParameters::Set`. Refusals end in
 * a `ToolError` that starts with "--preset" and the path.
 */
#include "tool/run/preset_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tool/run/tool_error.h"

namespace facetta::run {

namespace {

// A preset is a few hundred bytes; a file much larger is not one.
constexpr std::size_t kLargestPreset = 64 * 1024;

[[noreturn]] void RefusePreset(const std::string& path, const std::string& why) {
  throw ToolError(ExitCode::kUsage, "--preset " + path + ": " + why);
}

std::string ReadPresetText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw ToolError(ExitCode::kInputFile,
                    "--preset " + path + ": cannot be read (" + std::strerror(errno) + ")");
  }
  std::string text;
  // One byte of room beyond the limit tells a file of exactly 65536 bytes, which is accepted, from
  // a longer one, without reading the rest of it.
  text.resize(kLargestPreset + 1);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read with the fail and end flags set, which is the
  // normal case, so only the bad flag counts as an error.
  if (file.bad()) {
    throw ToolError(ExitCode::kInputFile, "--preset " + path + ": cannot be read");
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kLargestPreset) {
    RefusePreset(path, "larger than " + std::to_string(kLargestPreset) + " bytes, so no preset");
  }
  return text;
}

std::string OptionList(const std::vector<EffectParameter>& parameters) {
  std::string list;
  for (const EffectParameter& parameter : parameters) {
    list += (list.empty() ? "" : ", ") + parameter.option;
  }
  return list;
}

}  // namespace

void ApplyPresetFile(const std::string& path, const std::vector<EffectParameter>& parameters,
                     FrameParameters& values) {
  // With exceptions turned off, malformed or empty text comes back as a discarded value, and the
  // next line refuses it with the file's name.
  const nlohmann::json preset = nlohmann::json::parse(ReadPresetText(path), nullptr, false);
  if (preset.is_discarded() || !preset.is_object()) RefusePreset(path, "not a JSON object");
  const auto found = preset.find("parameters");
  if (found == preset.end() || !found->is_object()) {
    RefusePreset(path, "no \"parameters\" object");
  }
  for (const auto& item : found->items()) {
    const std::string& key = item.key();
    const nlohmann::json& value = item.value();
    const auto parameter = std::find_if(parameters.begin(), parameters.end(),
                                        [&](const EffectParameter& p) { return p.option == key; });
    if (parameter == parameters.end()) {
      RefusePreset(
          path, "\"" + key + "\" is no parameter of the plug-in (" + OptionList(parameters) + ")");
    }
    std::string text;
    if (value.is_string()) {
      text = value.get<std::string>();
    } else if (value.is_number()) {
      text = value.dump();
    } else {
      RefusePreset(path, "\"" + key + "\": " + value.dump() + " is neither text nor a number");
    }
    try {
      // Values go in one at a time: when a later key is refused, those set before it stay in
      // `values`.
      values.Set(*parameter, text);
    } catch (const ToolError& error) {
      RefusePreset(path, error.what());
    }
  }
}

}  // namespace facetta::run
