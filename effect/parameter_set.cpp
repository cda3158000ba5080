// CmdDefineParams: the four user parameters, declared behind the host's input
// layer from one reused definition record.
#include "effect/parameter_set.h"

#include <cstddef>
#include <cstring>

#include "effect/global_block.h"
#include "effect/record_bytes.h"
#include "effect/string_table.h"
#include "effect/utf8.h"

namespace facetta {
namespace {

constexpr int16_t kDisplayPrecision = 2;

struct ParamSpec {
  int32_t type;
  int32_t nameEntry;
  Fixed value;  // the default; for a colour, its four bytes
  Fixed validMin;
  Fixed validMax;
};

constexpr Fixed kOpaqueWhite = static_cast<Fixed>(0xFFFFFFFFu);

// In the order of the parameter indices 1 to 4.
constexpr ParamSpec kParams[] = {
    {ParamTypeFixedSlider, StrEdgeThickness, 0x1999, 0, kMaxEdgeThickness},
    {ParamTypeAngle, StrLightAngle, static_cast<Fixed>(0xFFC40000u), 0, 0},
    {ParamTypeColor, StrLightColor, kOpaqueWhite, 0, 0},
    {ParamTypeFixedSlider, StrLightIntensity, 0x6666, 0, kMaxLightIntensity},
};

void WritePayload(ParamDefRecord& record, const ParamSpec& spec) {
  switch (spec.type) {
    case ParamTypeFixedSlider:
      StoreAt(record, offsetof(ParamDefRecord, u.slider.value), spec.value);
      StoreAt(record, offsetof(ParamDefRecord, u.slider.valueText), '\0');
      StoreAt(record, offsetof(ParamDefRecord, u.slider.valueDescription), '\0');
      StoreAt(record, offsetof(ParamDefRecord, u.slider.validMin), spec.validMin);
      StoreAt(record, offsetof(ParamDefRecord, u.slider.validMax), spec.validMax);
      StoreAt(record, offsetof(ParamDefRecord, u.slider.sliderMin), spec.validMin);
      StoreAt(record, offsetof(ParamDefRecord, u.slider.sliderMax), spec.validMax);
      StoreAt(record, offsetof(ParamDefRecord, u.slider.defaultValue), spec.value);
      StoreAt(record, offsetof(ParamDefRecord, u.slider.displayPrecision), kDisplayPrecision);
      StoreAt(record, offsetof(ParamDefRecord, u.slider.displayFlags), int16_t{0});
      break;
    case ParamTypeAngle:
    case ParamTypeColor:
      // Angle and colour share the layout: value, then default.
      StoreAt(record, offsetof(ParamDefRecord, u.angle.value), spec.value);
      StoreAt(record, offsetof(ParamDefRecord, u.angle.defaultValue), spec.value);
      break;
  }
}

// copyText takes no length, so a translation longer than the 31 bytes of
// `name` is cut first, on a character boundary.
void CopyName(const HostInRecord* in, StringTableRef ref, int32_t entry, ParamDefRecord& record) {
  const char* text = FetchText(in, ref, entry);
  constexpr std::size_t kMaxName = sizeof record.name - 1;
  if (strnlen(text, kMaxName + 1) <= kMaxName) {
    in->utilities->copyText(record.name, text);
    return;
  }
  char cut[sizeof record.name];
  std::size_t length = kMaxName;
  while (length > 0 && IsContinuationByte(text[length])) --length;
  std::memcpy(cut, text, length);
  cut[length] = '\0';
  in->utilities->copyText(record.name, cut);
}

}  // namespace

int32_t DefineParams(HostInRecord* in, HostOutRecord* out, ParamDefRecord** /*params*/,
                     WorldRecord* /*output*/) {
  if (!BlockOf(in->globalHandle)) return ErrNotInitialized;
  ParamDefRecord record;
  std::memset(&record, 0, sizeof record);
  for (const ParamSpec& spec : kParams) {
    StoreAt(record, offsetof(ParamDefRecord, paramType), spec.type);
    CopyName(in, BlockOf(in->globalHandle)->stringTableRef, spec.nameEntry, record);
    WritePayload(record, spec);
    if (int32_t err = in->addParam(in->effectToken, -1, &record)) return err;
  }
  out->paramCount = ParamCount;
  return ErrNone;
}

}  // namespace facetta
