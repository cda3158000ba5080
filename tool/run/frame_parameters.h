// Every parameter's value for each frame of a run: the plug-in's defaults,
// the constants given in their place and the parameters animated by keys.
// A frame's values depend on its number alone, so that any part of a range
// (a farm task's, a resumed run's) renders each frame as the whole run does.
#pragma once

#include <nlohmann/json.hpp>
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
  // Every frame takes `constants` until a parameter is set.
  FrameParameters(const std::vector<EffectParameter>& parameters,
                  const refhost::ParamValues& constants);

  // The option's text for `parameter`: a constant, or keys (IsKeyText).
  // Throws a usage ToolError naming the option and the text.
  void Set(const EffectParameter& parameter, std::string_view text);

  refhost::ParamValues At(int frame) const;

  // Each parameter's value at `frame` by its option without dashes, in the
  // order of the definitions, written as the option takes it back: numbers
  // as numbers (-60, 0.09999), colours as text ("#FF8000").
  nlohmann::ordered_json JsonAt(int frame) const;
  // The values at `frame` of the parameters keys animate, as options a
  // command line takes back: "  --light-angle=120  --light-color=#FF8000".
  std::string AnimatedOptionsAt(int frame) const;

 private:
  std::vector<EffectParameter> parameters_;
  refhost::ParamValues constants_{};
  std::vector<ParameterKeys> keys_;

  bool Animated(const EffectParameter& parameter) const;
};

// The frame number whose values `job` renders with: its frame, or 1 for a
// single image into a file, the number it takes into a pattern by default.
int KeyFrameOf(const FrameJob& job);
// The same for a frame number a job may lack.
int KeyFrameOf(std::optional<int> frame);

}  // namespace facetta::run
