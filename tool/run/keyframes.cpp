/*
 * Parses a key text such as "1=0;11=50" into keyframes and works out the parameter's value at a
 * frame from them. The constructor checks the whole text and throws on the first bad key, so a
 * finished object holds at least one key and strictly increasing frames; ValueAt and Slope rely on
 * both without checking again. Put evaluates the curve and hands the result to the conversion a
 * constant takes. The help text is built separately, from the parameters alone.
 */
#include "tool/run/keyframes.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "refhost/fixed_text.h"
#include "refhost/parameter_slots.h"
#include "tool/run/tool_error.h"
#include "tool/run/tool_messages.h"
#include "tool/run/user_units.h"

namespace facetta::run {

namespace {

bool IsColor(const EffectParameter& parameter) { return parameter.slot->type == ParamTypeColor; }

// The parts of a value that animate: a number's one, a colour's four.
std::size_t PartsOf(const EffectParameter& parameter) { return IsColor(parameter) ? 4 : 1; }

// The order alpha, red, green, blue is the one Put reassembles a colour in, so the two must change
// together. A number leaves the last three parts at 0.
std::array<double, 4> PartsOf(const EffectParameter& parameter, const UserValue& value) {
  if (!IsColor(parameter)) return {value.number, 0, 0, 0};
  const Pixel8& color = value.color;
  return {static_cast<double>(color.alpha), static_cast<double>(color.red),
          static_cast<double>(color.green), static_cast<double>(color.blue)};
}

uint8_t Channel(double value) {
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

// The slope of the curve through the keys at `keys[i]`: the one from its
// neighbour before to its neighbour after, as a Catmull-Rom spline through
// unevenly spaced keys has it; at an end, as if the end key were there twice.
double Slope(const std::vector<Keyframe>& keys, std::size_t i, std::size_t part) {
  const Keyframe& before = keys[i == 0 ? 0 : i - 1];
  const Keyframe& after = keys[std::min(i + 1, keys.size() - 1)];
  // Not zero, since ValueAt asks for slopes only between two keys and frames strictly increase.
  // The cast comes before the subtraction, so far-apart frames cannot overflow an int.
  const double frames = static_cast<double>(after.frame) - before.frame;
  const double slope = (after.value[part] - before.value[part]) / frames;
  // For keys 1=0, 11=20 and 31=80 the slopes per frame are 20/10/2 = 1, then 80/30 = 2.67, then
  // 60/20/2 = 1.5.
  return i == 0 || i + 1 == keys.size() ? slope / 2 : slope;
}

// An option with keys for one of `parameters`, "--light-angle '1=-60;120=300'":
// an angle's default and one turn more, or else a slider from its lowest
// value to its highest; empty for none.
std::string KeyExample(const std::vector<EffectParameter>& parameters) {
  constexpr int kLastFrame = 120;
  const auto example = [&](const EffectParameter& parameter, Fixed first, Fixed last) {
    return "--" + parameter.option + " '1=" + refhost::FixedText(first) + ";" +
           std::to_string(kLastFrame) + "=" + refhost::FixedText(last) + "'";
  };
  constexpr Fixed kTurn = 360 * 65536;
  for (const EffectParameter& parameter : parameters) {
    const Fixed start = refhost::FixedDefault(parameter.definition);
    // The turn is taken off the limit instead of added to the default, so start + kTurn is formed
    // only once it is known to stay within the largest angle.
    if (parameter.slot->type == ParamTypeAngle && start <= (kLargestAngleDegrees * 65536 - kTurn))
      return example(parameter, start, start + kTurn);
  }
  // Reached only when no angle has room for a full turn, so an angle late in the list still wins
  // over a slider before it.
  for (const EffectParameter& parameter : parameters) {
    if (const auto valid = refhost::ValidRange(parameter.definition)) {
      return example(parameter, valid->low, valid->high);
    }
  }
  return "";
}

}  // namespace

const char kKeyRules[] =
    "FRAME=VALUE with ';' between keys, frames in increasing order, values as the option takes "
    "them: '=' goes in a straight line to the next key, '|=' holds until it, '~=' curves "
    "smoothly through the keys around; before the first key and after the last the value "
    "holds. "
    "Keys name the frame numbers a run gives its outputs: a sequence's own, a movie's or a "
    "stream's from 1 or from --frames; one image into a file is frame 1, and the frames of a "
    "movie or an animation into one file are numbered from 1.";

// Without an example the first sentence ends in a full stop and the example's line is left out.
// The example itself is not wrapped, which keeps the option on one line.
std::string KeysText(const std::vector<EffectParameter>& parameters) {
  constexpr std::size_t kIndent = 2;
  constexpr std::size_t kWidth = 88;
  const std::string example = KeyExample(parameters);
  const std::string indent(kIndent, ' ');
  return "Keys:\n" + indent +
         Wrapped(
             "Every one of the effect's options also takes keys that animate it over the "
             "frames" +
                 std::string(example.empty() ? "." : ", such as:"),
             kIndent, kWidth) +
         (example.empty() ? "" : "\n" + indent + indent + example) + "\n" + indent +
         Wrapped(kKeyRules, kIndent, kWidth);
}

bool IsKeyText(std::string_view text) { return text.find('=') != std::string_view::npos; }

ParameterKeys::ParameterKeys(const EffectParameter& parameter, std::string_view text)
    : parameter_(parameter) {
  // Throws on every call, so the code after a refusal can count on the check having passed.
  const auto refuse = [&](std::string_view key, const std::string& why) {
    throw ToolError(ExitCode::kUsage, "--" + parameter.option + " " + std::string(text) + ": key " +
                                          std::string(key) + ": " + why);
  };
  // One more than the semicolons, so "1=0;" counts two keys and its empty second one is refused as
  // "2 of 2". An empty text counts as one empty key, which is why keys_ never ends up empty.
  const std::size_t count = static_cast<std::size_t>(std::count(text.begin(), text.end(), ';')) + 1;
  std::string_view rest = text;
  for (std::size_t number = 1; number <= count; ++number) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view key = Trimmed(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    if (key.empty()) {
      refuse(std::to_string(number) + " of " + std::to_string(count),
             "empty; write FRAME=VALUE, ';' between keys");
    }
    // Only the first '=' splits the key; a later one stays in the value, for ReadUserValue to
    // judge.
    const std::size_t equals = key.find('=');
    if (equals == std::string_view::npos) {
      refuse(key, "no '=' between its frame and its value (FRAME=VALUE)");
    }
    std::string_view head = Trimmed(key.substr(0, equals));
    Keyframe keyframe;
    if (head.ends_with('|')) {
      keyframe.curve = KeyCurve::kHold;
    } else if (head.ends_with('~')) {
      keyframe.curve = KeyCurve::kSmooth;
    }
    // A curve other than the default means that a sign was found, and that sign is cut off here.
    // Trimming again lets "10 |=5" read as frame 10.
    if (keyframe.curve != KeyCurve::kLinear) head = Trimmed(head.substr(0, head.size() - 1));
    const char* const end = head.data() + head.size();
    const auto [stop, error] = std::from_chars(head.data(), end, keyframe.frame);
    // One sign left after the number is a kind of key no one has; more, a
    // frame that is no whole number.
    if (stop == head.data() || error != std::errc() ||
        (stop != end && (end - stop != 1 || *stop == '.'))) {
      // Refuses "1.5", "1." and "10ab" as well as a number too large for an int. "10*" gets past
      // this check and is refused below as an unknown kind of key.
      refuse(key, "'" + std::string(head) + "' is not a frame number");
    }
    if (stop != end) {
      refuse(key, "'" + std::string(stop, end) +
                      "=' is not a kind of key; use '=' (linear), '|=' (hold) or '~=' (smooth)");
    }
    // Strictly increasing frames are what the binary search in ValueAt needs, and they keep its
    // span and the divisor in Slope above zero.
    if (!keys_.empty() && keyframe.frame <= keys_.back().frame) {
      refuse(key, keyframe.frame == keys_.back().frame
                      ? "frame " + std::to_string(keyframe.frame) + " has a key already"
                      : "comes after frame " + std::to_string(keys_.back().frame) +
                            "; keys go in increasing frame order");
    }
    std::string problem;
    const std::optional<UserValue> value =
        ReadUserValue(parameter, Trimmed(key.substr(equals + 1)), problem);
    if (!value) refuse(key, problem);
    keyframe.value = PartsOf(parameter, *value);
    keys_.push_back(keyframe);
  }
}

std::array<double, 4> ParameterKeys::ValueAt(int frame) const {
  // A single key is answered by these two lines whatever the frame. Past them the frame lies
  // strictly between the first and last keys, so the search below finds neither begin() nor end(),
  // and both i and i + 1 are valid.
  if (frame <= keys_.front().frame) return keys_.front().value;
  if (frame >= keys_.back().frame) return keys_.back().value;
  // The key at or before `frame`, and the one after it.
  const auto next = std::upper_bound(keys_.begin(), keys_.end(), frame,
                                     [](int f, const Keyframe& key) { return f < key.frame; });
  const std::size_t i = static_cast<std::size_t>(next - keys_.begin()) - 1;
  const Keyframe& from = keys_[i];
  const Keyframe& to = *next;
  // The earlier key's curve governs the whole stretch up to the next one. On a key's own frame its
  // value is returned as it stands, free of rounding.
  if (frame == from.frame || from.curve == KeyCurve::kHold) return from.value;
  const double span = static_cast<double>(to.frame) - from.frame;
  const double t = (static_cast<double>(frame) - from.frame) / span;
  std::array<double, 4> value{};
  for (std::size_t part = 0; part < PartsOf(parameter_); ++part) {
    const double a = from.value[part];
    const double b = to.value[part];
    if (from.curve == KeyCurve::kLinear) {
      // With 1=0;11=50, frame 6 gives t = 5/10 and the value 25.
      value[part] = a + (b - a) * t;
      continue;
    }
    // A cubic through both keys with the slopes the keys around give them.
    const double t2 = t * t;
    const double t3 = t2 * t;
    // Slopes are per frame while t runs from 0 to 1, hence the factor span. With
    // 1~=0;11~=20;31=80, frame 6 has t = 0.5 and span 10: 0.5 * 0 + 0.125 * 10 * 1 + 0.5 * 20 -
    // 0.125 * 10 * 2.67 is about 7.9, where a straight line would give 10.
    value[part] = (2 * t3 - 3 * t2 + 1) * a + (t3 - 2 * t2 + t) * span * Slope(keys_, i, part) +
                  (-2 * t3 + 3 * t2) * b + (t3 - t2) * span * Slope(keys_, i + 1, part);
  }
  return value;
}

void ParameterKeys::Put(int frame, refhost::ParamValues& values) const {
  const std::array<double, 4> parts = ValueAt(frame);
  UserValue value;
  if (IsColor(parameter_)) {
    value.color = {Channel(parts[0]), Channel(parts[1]), Channel(parts[2]), Channel(parts[3])};
  } else {
    value.number = parts[0];
  }
  // The same conversion as a constant's: the curve may overshoot the keys,
  // and the range holds it.
  PutUserValue(parameter_, value, values);
}

}  // namespace facetta::run
