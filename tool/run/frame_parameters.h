// Every parameter's value for each frame of a run: the plug-in's defaults,
// the constants given in their place and the parameters animated by keys.
// A frame's values depend on its number alone, so that any part of a range
// (a farm task's, a resumed run's) renders each frame as the whole run does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "refhost/effect_host.h"
#include "tool/run/effect_parameters.h"
#include "tool/run/frame_plan.h"
#include "tool/run/keyframes.h"

namespace facetta::run {

class FrameParameters {
 public:
  FrameParameters() = default;
  // Every frame takes `constants` until a parameter is set.
  FrameParameters(const std::vector<EffectParameter>& parameters,
                  const refhost::ParamValues& constants);

  // The option's text for `parameter`: a constant, or keys (IsKeyText).
  // Throws a usage ToolError naming the option and the text.
  void Set(const EffectParameter& parameter, std::string_view text);

  // Whether any parameter takes keys.
  bool animated() const { return !keys_.empty(); }
  refhost::ParamValues At(int frame) const;

  struct Shown {
    std::string option;  // without dashes
    std::string text;    // as the option takes it back: "120", "#FF8000"
    bool number = false;
    bool animated = false;
  };
  // Each parameter's value at `frame`, in the order of the definitions.
  std::vector<Shown> ShownAt(int frame) const;

 private:
  std::vector<EffectParameter> parameters_;
  refhost::ParamValues constants_{};
  std::vector<ParameterKeys> keys_;
};

// The frame number whose values `job` renders with: its frame, or 1 for a
// single image into a file, the number it takes into a pattern by default.
int KeyFrameOf(const FrameJob& job);

}  // namespace facetta::run
