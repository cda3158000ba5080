#include "tool/info_report.h"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "refhost/fixed_text.h"
#include "tool/effect_session.h"
#include "tool/user_units.h"

namespace facetta_tool {

namespace {

// The version word packs major from bit 19 up, minor in bits 15 to 18 and
// bug-fix in bits 9 and 10.
constexpr int kMajorShift = 19;
constexpr int kMinorShift = 15;
constexpr uint32_t kMinorMask = 0xF;
constexpr int kBugFixShift = 9;
constexpr uint32_t kBugFixMask = 0x3;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// A localization key "$$$/space/path=Default text" as its default text and key.
std::string LocalizedText(const std::string& keyed) {
  const std::size_t equals = keyed.find('=');
  if (!keyed.starts_with("$$$/") || equals == std::string::npos) return keyed;
  return keyed.substr(equals + 1) + "  (key " + keyed.substr(0, equals) + ")";
}

std::string FourCharacterCode(int32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

std::string WithLineBreaks(std::string_view text) {
  constexpr std::string_view kMarker = "#{cr}";
  std::string broken;
  for (std::size_t at = text.find(kMarker); at != std::string_view::npos; at = text.find(kMarker)) {
    broken.append(text.substr(0, at));
    broken += '\n';
    text.remove_prefix(at + kMarker.size());
  }
  broken.append(text);
  return broken;
}

std::string ParameterLine(const EffectParameter& parameter) {
  std::string line = std::to_string(parameter.index) + "  " + parameter.name + "  (--" +
                     parameter.option + ")  " + TypeText(parameter) + ", default " +
                     DefaultText(parameter);
  const ParamDefRecord& definition = parameter.definition;
  if (definition.paramType == ParamTypeFixedSlider) {
    const FixedSliderPayload& slider = definition.u.slider;
    line += " [" + Hex(static_cast<uint32_t>(slider.defaultValue)) + "], valid " +
            RangeText(parameter) + ", slider " + refhost::FixedText(slider.sliderMin) + " to " +
            refhost::FixedText(slider.sliderMax) + ", precision " +
            std::to_string(slider.displayPrecision) + ", flags " +
            std::to_string(slider.displayFlags);
  } else if (definition.paramType == ParamTypeAngle) {
    line += " [" + Hex(static_cast<uint32_t>(definition.u.angle.defaultValue)) + "]";
  }
  return line;
}

}  // namespace

std::string VersionText(uint32_t versionWord) {
  const uint32_t major = versionWord >> kMajorShift;
  const uint32_t minor = (versionWord >> kMinorShift) & kMinorMask;
  const uint32_t bugFix = (versionWord >> kBugFixShift) & kBugFixMask;
  const uint32_t rest = versionWord & ~((~0u << kMajorShift) | (kMinorMask << kMinorShift) |
                                        (kBugFixMask << kBugFixShift));
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." +
                     std::to_string(bugFix) + " (major " + std::to_string(major) + ", minor " +
                     std::to_string(minor) + ", bug-fix " + std::to_string(bugFix);
  if (rest != 0) text += ", other bits " + Hex(rest);
  return text + ")";
}

std::string InfoReport(EffectSession& session) {
  std::ostringstream report;
  report << "Plug-in: " << session.library().path() << "\n";
  for (const refhost::Registration& registration : session.library().registrations()) {
    report << "Registration:\n"
           << "  display name: " << LocalizedText(registration.nameKey) << "\n"
           << "  category:     " << LocalizedText(registration.categoryKey) << "\n"
           << "  match name:   " << registration.matchName << "\n"
           << "  entry name:   " << registration.entryName << "\n"
           << "  kind:         " << FourCharacterCode(registration.pluginKind) << " ["
           << Hex(static_cast<uint32_t>(registration.pluginKind)) << "], further words "
           << registration.reserved13 << ", " << registration.reserved26 << ", "
           << registration.reservedWord << "\n";
  }
  report << "Version word: " << Hex(session.versionWord()) << " = "
         << VersionText(session.versionWord()) << "\n"
         << "Flags: " << Hex(session.outputFlags()) << ", " << Hex(session.outputFlags2()) << "\n"
         << "Parameters: " << session.host().out().paramCount << ", the input layer and these:\n";
  for (const EffectParameter& parameter : session.parameters()) {
    report << "  " << ParameterLine(parameter) << "\n";
  }
  std::string about;
  const int32_t result = session.host().About(&about);
  report << "About:";
  if (result != 0)
    report << " (the plug-in answered with " << refhost::ResultCodeText(result) << ")";
  report << "\n";
  std::istringstream lines(WithLineBreaks(about));
  for (std::string line; std::getline(lines, line);) report << "  " << line << "\n";
  return report.str();
}

}  // namespace facetta_tool
