/*
 * Describes the loaded plug-in, as a table and text for a person or as JSON for scripts. Both
 * reports draw on the same helpers: the version word is split into fields, localization keys are
 * parted from their texts, and the about text is asked of the plug-in through the host. Values
 * appear in user units first, and the raw words a host sees are kept apart, in an optional last
 * section of the text and under "host" in the JSON. The session must be fully constructed, since
 * its parameters, flags and version word are read as they stand.
 */
#include "tool/info_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "refhost/fixed_text.h"
#include "tool/run/effect_session.h"
#include "tool/run/keyframes.h"
#include "tool/run/user_units.h"

namespace facetta::tool {

namespace {

using Json = nlohmann::ordered_json;

// The version word packs major from bit 19 up, minor in bits 15 to 18 and
// bug-fix in bits 9 and 10.
constexpr int kMajorShift = 19;
constexpr int kMinorShift = 15;
constexpr uint32_t kMinorMask = 0xF;
constexpr int kBugFixShift = 9;
constexpr uint32_t kBugFixMask = 0x3;

// The word taken apart without loss: `rest` keeps its bits in their original places, so the four
// fields together still account for the whole word.
struct VersionFields {
  uint32_t major;
  uint32_t minor;
  uint32_t bugFix;
  uint32_t rest;  // bits beyond those three
};

// For example 0x00090201 gives major 1 (bit 19), minor 2 (18 & 0xF after the shift by 15), bug-fix
// 1 (bit 9) and a rest of 1. The rest mask is the complement of the three fields, which leaves
// bits 0 to 8 and 11 to 14, so it follows when a shift or mask changes.
VersionFields FieldsOf(uint32_t word) {
  return {
      word >> kMajorShift, (word >> kMinorShift) & kMinorMask, (word >> kBugFixShift) & kBugFixMask,
      word & ~((~0u << kMajorShift) | (kMinorMask << kMinorShift) | (kBugFixMask << kBugFixShift))};
}

// Fixed at eight digits, so words line up and leading zeros show. The text takes 10 characters and
// its terminator, which fits the 16.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// A localization key "$$$/space/path=Default text": the text a person reads
// and the key a host looks it up by (empty for plain text).
struct KeyedText {
  std::string text;
  std::string key;
};

// Cuts at the first '=', so later ones stay in the text: "$$$/a/b=X=Y" gives the key "$$$/a/b" and
// the text "X=Y". Without the prefix or without any '=', the whole string is the text, so a plain
// name holding '=' is not cut.
KeyedText SplitKey(const std::string& keyed) {
  const std::size_t equals = keyed.find('=');
  if (!keyed.starts_with("$$$/") || equals == std::string::npos) return {keyed, ""};
  return {keyed.substr(equals + 1), keyed.substr(0, equals)};
}

std::string LocalizedText(const std::string& keyed) {
  const KeyedText split = SplitKey(keyed);
  return split.key.empty() ? split.text : split.text + "  (key " + split.key + ")";
}

// Reads the highest byte first, and shows bytes outside printable ASCII as '?', so the result is
// four characters for any value: 0x41420043 gives "AB?C". The cast to unsigned keeps the sign of a
// negative code out of the shift.
std::string FourCharacterCode(int32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

// Each round copies what stands before the marker, adds a line break and drops both from the front
// of the view, so the next search starts after the marker. "a#{cr}b" becomes "a" and "b" on two
// lines; what is left after the last marker is appended at the end.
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

// The about text with its breaks, or what the plug-in answered instead.
struct AboutText {
  std::string text;
  std::string failure;
};

// Whatever text arrived is kept even when the result code is a failure, so a report can show both.
// An empty `failure` means the plug-in answered with 0.
AboutText ReadAbout(run::EffectSession& session) {
  std::string about;
  const int32_t result = session.host().About(&about);
  return {
      WithLineBreaks(about),
      result == 0 ? std::string() : "the plug-in answered with " + refhost::ResultCodeText(result)};
}

// The effect the tool drives: the first the library registered.
KeyedText EffectName(const run::EffectSession& session) {
  // A library may have registered nothing; the placeholder keeps front() from being called on an
  // empty list.
  const auto& registrations = session.library().registrations();
  return registrations.empty() ? KeyedText{"(unnamed)", ""}
                               : SplitKey(registrations.front().nameKey);
}

// Empty when nothing is registered, which makes InfoReport leave the category out of its heading.
KeyedText EffectCategory(const run::EffectSession& session) {
  const auto& registrations = session.library().registrations();
  return registrations.empty() ? KeyedText{} : SplitKey(registrations.front().categoryKey);
}

std::string HostParameterLine(const run::EffectParameter& parameter) {
  std::string line = std::to_string(parameter.index) + "  " + parameter.name + "  (--" +
                     parameter.option + ")  " + run::HostTypeText(parameter) + ", default " +
                     run::DefaultText(parameter);
  const ParamDefRecord& definition = parameter.definition;
  // Sliders show their raw default word, the valid range and the slider's own range, which are
  // separate pairs in the definition. Angles add just the raw word, and other types end with the
  // default. The type must be tested before the union is read, because it tells which member is in
  // use.
  if (definition.paramType == ParamTypeFixedSlider) {
    const FixedSliderPayload& slider = definition.u.slider;
    line += " [" + Hex(static_cast<uint32_t>(slider.defaultValue)) + "], valid " +
            run::RangeText(parameter) + ", slider " + refhost::FixedText(slider.sliderMin) +
            " to " + refhost::FixedText(slider.sliderMax) + ", precision " +
            std::to_string(slider.displayPrecision) + ", flags " +
            std::to_string(slider.displayFlags);
  } else if (definition.paramType == ParamTypeAngle) {
    line += " [" + Hex(static_cast<uint32_t>(definition.u.angle.defaultValue)) + "]";
  }
  return line;
}

// Lists every registration, whereas the heading of the report names only the first, the one the
// tool drives.
void WriteHostInternals(run::EffectSession& session, std::ostream& report) {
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
  for (const run::EffectParameter& parameter : session.parameters()) {
    report << "  " << HostParameterLine(parameter) << "\n";
  }
}

// Columns padded to their widest cell, two blanks apart.
void WriteTable(const std::vector<std::vector<std::string>>& rows, std::ostream& report) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Grown to the longest row so far, so rows may differ in length; new columns start at width 0.
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line = " ";
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += " " + row[i];
      // Pads to the column's width plus one blank, and the next cell brings the second. In a
      // column 5 wide, "abc" gets 3 blanks here and 1 more before the next cell. The last cell is
      // not padded, so lines have no trailing blanks from the table.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 1, ' ');
    }
    report << line << "\n";
  }
}

// A number of user units as JSON: the shortest decimal that stands for it.
Json UserNumber(Fixed value) { return run::ParseNumber(refhost::FixedText(value)).value_or(0.0); }

Json ColorJson(const Pixel8& color) {
  return Json{{"text", run::ColorText(color)},
              {"red", color.red},
              {"green", color.green},
              {"blue", color.blue},
              {"alpha", color.alpha}};
}

// Builds the entry in two parts: `entry` holds what a user of the command line needs, in user
// units, and `host` what the plug-in's definition says. A type the switch does not know still gets
// its texts, but no "default" as a value.
Json ParameterJson(const run::EffectParameter& parameter) {
  const ParamDefRecord& definition = parameter.definition;
  Json entry{{"name", parameter.name},
             {"option", "--" + parameter.option},
             {"type", run::TypeText(parameter)},
             {"value_name", run::ValueName(parameter)},
             {"default_text", run::DefaultText(parameter)},
             {"values", run::RangeText(parameter)},
             {"animates", true}};
  Json host{{"index", parameter.index},
            {"type", run::HostTypeText(parameter)},
            {"type_code", definition.paramType}};
  switch (definition.paramType) {
    case ParamTypeFixedSlider: {
      const FixedSliderPayload& slider = definition.u.slider;
      // Relies on ValidRange giving a range for a slider, since the result is used without a test.
      // The user's minimum and maximum come from this range, while the definition's own validMin
      // and validMax go under "host" as they stand.
      const refhost::FixedRange valid = *refhost::ValidRange(definition);
      entry["default"] = UserNumber(slider.defaultValue);
      entry["minimum"] = UserNumber(valid.low);
      entry["maximum"] = UserNumber(valid.high);
      host["default_word"] = Hex(static_cast<uint32_t>(slider.defaultValue));
      host["valid_minimum"] = UserNumber(slider.validMin);
      host["valid_maximum"] = UserNumber(slider.validMax);
      host["slider_minimum"] = UserNumber(slider.sliderMin);
      host["slider_maximum"] = UserNumber(slider.sliderMax);
      host["precision"] = slider.displayPrecision;
      host["display_flags"] = slider.displayFlags;
      break;
    }
    case ParamTypeAngle:
      entry["default"] = UserNumber(definition.u.angle.defaultValue);
      // The limits are the tool's own, the same distance either side of 0; nothing of them is read
      // from the plug-in's definition.
      entry["minimum"] = -run::kLargestAngleDegrees;
      entry["maximum"] = run::kLargestAngleDegrees;
      entry["unit"] = "degrees";
      host["default_word"] = Hex(static_cast<uint32_t>(definition.u.angle.defaultValue));
      break;
    // A colour has no minimum or maximum, so those keys are absent for it and scripts must not
    // count on them.
    case ParamTypeColor:
      entry["default"] = ColorJson(definition.u.color.defaultValue);
      break;
  }
  // Added last because the JSON type keeps insertion order, which puts the host's part after the
  // user's. `host` is empty after the move.
  entry["host"] = std::move(host);
  return entry;
}

// Text and key are separate members here, with an empty key for plain text, unlike the text
// report, which joins them in one line. The kind is given as characters and as a word, because '?'
// in the characters may stand for several byte values.
Json RegistrationJson(const refhost::Registration& registration) {
  const KeyedText name = SplitKey(registration.nameKey);
  const KeyedText category = SplitKey(registration.categoryKey);
  return Json{{"display_name", name.text},
              {"display_name_key", name.key},
              {"category", category.text},
              {"category_key", category.key},
              {"match_name", registration.matchName},
              {"entry_name", registration.entryName},
              {"kind", FourCharacterCode(registration.pluginKind)},
              {"kind_word", Hex(static_cast<uint32_t>(registration.pluginKind))},
              {"further_words",
               {registration.reserved13, registration.reserved26, registration.reservedWord}}};
}

}  // namespace

// Leaves out the bits beyond the three fields, so two different words can give the same number;
// VersionText shows those bits.
std::string VersionNumber(uint32_t word) {
  const VersionFields fields = FieldsOf(word);
  return std::to_string(fields.major) + "." + std::to_string(fields.minor) + "." +
         std::to_string(fields.bugFix);
}

std::string VersionText(uint32_t versionWord) {
  const VersionFields fields = FieldsOf(versionWord);
  std::string text = VersionNumber(versionWord) + " (major " + std::to_string(fields.major) +
                     ", minor " + std::to_string(fields.minor) + ", bug-fix " +
                     std::to_string(fields.bugFix);
  // Named only when set: 0x00090201 reads "1.2.1 (major 1, minor 2, bug-fix 1, other bits
  // 0x00000001)", and 0x00090200 ends after the bug-fix.
  if (fields.rest != 0) text += ", other bits " + Hex(fields.rest);
  return text + ")";
}

// The session is not const because the about text is asked of the running plug-in. A plug-in that
// fails this request does not stop the report: the failure stands beside the heading and the rest
// follows.
std::string InfoReport(run::EffectSession& session, bool hostInternals) {
  std::ostringstream report;
  const std::string category = EffectCategory(session).text;
  report << EffectName(session).text << " " << VersionNumber(session.versionWord())
         << (category.empty() ? "" : ", a " + category + " effect") << "\n"
         << "Plug-in: " << session.library().path() << "\n\n"
         << "Parameters, as options of facetta render:\n";
  // The rows are collected before any is written, since the column widths depend on all of them.
  std::vector<std::vector<std::string>> rows;
  for (const run::EffectParameter& parameter : session.parameters()) {
    rows.push_back({parameter.name, "--" + parameter.option, run::TypeText(parameter),
                    "default " + run::DefaultText(parameter), run::RangeText(parameter)});
  }
  WriteTable(rows, report);
  report << "\n" << run::KeysText(session.parameters()) << "\n";
  const AboutText about = ReadAbout(session);
  report << "\nAbout:";
  if (!about.failure.empty()) report << " (" << about.failure << ")";
  report << "\n";
  // Split again at its line breaks so that each line is indented, not just the first. An empty
  // text adds no lines.
  std::istringstream lines(about.text);
  for (std::string line; std::getline(lines, line);) report << "  " << line << "\n";
  if (hostInternals) {
    report << "\n";
    WriteHostInternals(session, report);
  }
  return report.str();
}

// Holds the host's part in every case, where the text report writes it only on request. Keys
// appear in the order they are added here.
std::string InfoJson(run::EffectSession& session) {
  const VersionFields version = FieldsOf(session.versionWord());
  // An array from the start, so a plug-in without parameters gives [] and not null; the
  // registrations below are treated alike.
  Json parameters = Json::array();
  for (const run::EffectParameter& parameter : session.parameters()) {
    parameters.push_back(ParameterJson(parameter));
  }
  Json registrations = Json::array();
  for (const refhost::Registration& registration : session.library().registrations()) {
    registrations.push_back(RegistrationJson(registration));
  }
  const AboutText about = ReadAbout(session);
  Json report{{"tool_version", FACETTA_VERSION},
              {"plugin", session.library().path()},
              {"name", EffectName(session).text},
              {"category", EffectCategory(session).text},
              {"version", VersionNumber(session.versionWord())},
              {"parameters", std::move(parameters)},
              {"keys", std::string(run::kKeyRules)},
              {"about", about.text}};
  // Present only after a failure, so its mere presence tells a script that the about request
  // failed; "about" is there either way.
  if (!about.failure.empty()) report["about_failure"] = about.failure;
  // Uses the registrations moved out of the local array, which must not be read after this. Words
  // are written as hexadecimal strings and the version's three fields as numbers.
  report["host"] = Json{{"registrations", std::move(registrations)},
                        {"version_word", Hex(session.versionWord())},
                        {"version_fields",
                         {{"major", version.major},
                          {"minor", version.minor},
                          {"bug_fix", version.bugFix},
                          {"other_bits", Hex(version.rest)}}},
                        {"output_flags", Hex(session.outputFlags())},
                        {"output_flags2", Hex(session.outputFlags2())},
                        {"parameter_count", session.host().out().paramCount}};
  // Text from a plug-in may hold bytes that are not UTF-8; they are replaced
  // rather than making the report fail.
  return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace facetta::tool
