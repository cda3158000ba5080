#include "refhost/effect_host.h"

#include <cstring>
#include <utility>

#include "refhost/host_services.h"

namespace refhost {

namespace {

// The input layer's type code is the host's own; the effect never reads it.
constexpr int32_t kParamTypeLayer = 0;

// The parameter types by index, for records the effect did not define.
constexpr int32_t kParamTypes[ParamCount] = {kParamTypeLayer, ParamTypeFixedSlider, ParamTypeAngle,
                                             ParamTypeColor, ParamTypeFixedSlider};

}  // namespace

EffectHost::EffectHost(const PluginLibrary& library, HostOptions options)
    : library_(library), options_(std::move(options)) {
  HostServices::Install(*this);
}

EffectHost::~EffectHost() {
  if (initialised()) GlobalRelease();
}

int32_t EffectHost::Command(uint32_t command, ParamDefRecord** params, WorldRecord* output) {
  CallScope call(*this);
  return library_.entry()(static_cast<int32_t>(command), &in_, &out_, params, output, nullptr);
}

int32_t EffectHost::GlobalInit() { return Command(CmdGlobalInit); }

int32_t EffectHost::About(std::string* text) {
  std::memset(out_.messageText, 0, sizeof out_.messageText);
  const int32_t result = Command(CmdAbout);
  if (text) text->assign(out_.messageText, strnlen(out_.messageText, sizeof out_.messageText));
  return result;
}

int32_t EffectHost::DefineParams() {
  definitions_.clear();
  return Command(CmdDefineParams);
}

int32_t EffectHost::Render(const Image& input, Image& output, const ParamValues& values) {
  // Everything a render changes lives in this frame, so renders may overlap.
  ParamDefRecord records[ParamCount];
  for (int32_t index = 0; index < ParamCount; ++index) {
    ParamDefRecord& record = records[index];
    std::memset(&record, 0, sizeof record);
    const std::size_t defined = static_cast<std::size_t>(index - 1);
    if (index > ParamInput && defined < definitions_.size()) {
      std::memcpy(&record, &definitions_[defined], kParamDefinitionSize);
    } else {
      record.paramType = kParamTypes[index];
    }
  }
  records[ParamInput].u.layer.world = input.world();
  records[ParamEdgeThickness].u.slider.value = values.edgeThickness;
  records[ParamLightAngle].u.angle.value = values.lightAngle;
  records[ParamLightColor].u.color.value = values.lightColor;
  records[ParamLightIntensity].u.slider.value = values.lightIntensity;

  ParamDefRecord* params[ParamCount];
  for (int32_t index = 0; index < ParamCount; ++index) params[index] = &records[index];
  return Command(CmdRenderFrame, params, &output.world());
}

int32_t EffectHost::GlobalRelease() {
  // The effect reads the handle from the in record and clears it in the out one.
  out_.globalHandle = in_.globalHandle;
  return Command(CmdGlobalRelease);
}

ParamValues EffectHost::DefaultValues() const {
  ParamValues values;
  const auto defined = [this](int32_t index, int32_t type) -> const ParamDefRecord* {
    const std::size_t at = static_cast<std::size_t>(index - 1);
    return at < definitions_.size() && definitions_[at].paramType == type ? &definitions_[at]
                                                                          : nullptr;
  };
  if (const auto* p = defined(ParamEdgeThickness, ParamTypeFixedSlider)) {
    values.edgeThickness = p->u.slider.defaultValue;
  }
  if (const auto* p = defined(ParamLightAngle, ParamTypeAngle)) {
    values.lightAngle = p->u.angle.defaultValue;
  }
  if (const auto* p = defined(ParamLightColor, ParamTypeColor)) {
    values.lightColor = p->u.color.defaultValue;
  }
  if (const auto* p = defined(ParamLightIntensity, ParamTypeFixedSlider)) {
    values.lightIntensity = p->u.slider.defaultValue;
  }
  return values;
}

}  // namespace refhost
