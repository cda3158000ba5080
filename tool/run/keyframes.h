// Keys that animate one parameter over the frames of a run, written as MLT
// writes animated properties: "1=-60;120=300", a frame number and a value
// per key, ';' between keys. The sign a key has before its value says how
// the value goes from that key to the next: '=' in a straight line, '|='
// held until the next key, '~=' on a smooth curve through the keys around.
// Before the first key and after the last the value holds.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "refhost/effect_host.h"
#include "tool/run/effect_parameters.h"

namespace facetta::run {

enum class KeyCurve {
  kLinear,  // '='
  kHold,    // '|='
  kSmooth,  // '~='
};

struct Keyframe {
  int frame = 0;
  // From this key to the next; the last key's is not used.
  KeyCurve curve = KeyCurve::kLinear;
  // The value in the user's units, each part on its own: a number (a
  // slider's value, an angle's degrees) in the first, or a colour's alpha,
  // red, green and blue.
  std::array<double, 4> value{};
};

// What a text in the keys' syntax looks like: `=` in it, which no constant
// of any parameter holds.
bool IsKeyText(std::string_view text);

class ParameterKeys {
 public:
  // The keys `text` writes for `parameter`, each value in the units and the
  // range of the parameter's option, frames in increasing order. Throws a
  // usage ToolError naming the option, the text and the key at fault.
  ParameterKeys(const EffectParameter& parameter, std::string_view text);

  const EffectParameter& parameter() const { return parameter_; }
  // The value at `frame` into `values`, where the option given that value
  // as a constant puts it. Depends on nothing but the frame number.
  void Put(int frame, refhost::ParamValues& values) const;

 private:
  // The value at `frame` in the user's units, each part on its own.
  std::array<double, 4> ValueAt(int frame) const;

  EffectParameter parameter_;
  std::vector<Keyframe> keys_;
};

// How keys are written, and which frame numbers they name in each kind of
// run, for the help and info --json.
extern const char kKeyRules[];
// The paragraph of render --help and info on keys, "Keys:" and its lines,
// with an example for one of `parameters`.
std::string KeysText(const std::vector<EffectParameter>& parameters);

}  // namespace facetta::run
