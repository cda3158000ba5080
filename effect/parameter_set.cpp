// CmdDefineParams: the four user parameters, declared behind the host's input
// layer from one reused definition record.
#include <cstddef>
#include <cstring>

#include "effect/global_block.h"
#include "effect/handlers.h"
#include "effect/string_table.h"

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
    {ParamTypeFixedSlider, StrEdgeThickness, 0x1999, 0, 0x8000},
    {ParamTypeAngle, StrLightAngle, static_cast<Fixed>(0xFFC40000u), 0, 0},
    {ParamTypeColor, StrLightColor, kOpaqueWhite, 0, 0},
    {ParamTypeFixedSlider, StrLightIntensity, 0x6666, 0, 0x10000},
};

// The record is written field by field at its wire offsets: a definition
// writes only its own fields, and the rest keeps what earlier ones left.
template <typename T>
void Store(ParamDefRecord& record, std::size_t offset, T value) {
  std::memcpy(reinterpret_cast<unsigned char*>(&record) + offset, &value, sizeof value);
}

void WritePayload(ParamDefRecord& record, const ParamSpec& spec) {
  switch (spec.type) {
    case ParamTypeFixedSlider:
      Store(record, offsetof(ParamDefRecord, u.slider.value), spec.value);
      Store(record, offsetof(ParamDefRecord, u.slider.valueText), '\0');
      Store(record, offsetof(ParamDefRecord, u.slider.valueDescription), '\0');
      Store(record, offsetof(ParamDefRecord, u.slider.validMin), spec.validMin);
      Store(record, offsetof(ParamDefRecord, u.slider.validMax), spec.validMax);
      Store(record, offsetof(ParamDefRecord, u.slider.sliderMin), spec.validMin);
      Store(record, offsetof(ParamDefRecord, u.slider.sliderMax), spec.validMax);
      Store(record, offsetof(ParamDefRecord, u.slider.defaultValue), spec.value);
      Store(record, offsetof(ParamDefRecord, u.slider.displayPrecision), kDisplayPrecision);
      Store(record, offsetof(ParamDefRecord, u.slider.displayFlags), int16_t{0});
      break;
    case ParamTypeAngle:
    case ParamTypeColor:
      // Angle and colour share the layout: value, then default.
      Store(record, offsetof(ParamDefRecord, u.angle.value), spec.value);
      Store(record, offsetof(ParamDefRecord, u.angle.defaultValue), spec.value);
      break;
  }
}

bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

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

int32_t DefineParams(HostInRecord* in, HostOutRecord* out) {
  if (!BlockOf(in->globalHandle)) return ErrNotInitialized;
  ParamDefRecord record;
  std::memset(&record, 0, sizeof record);
  for (const ParamSpec& spec : kParams) {
    Store(record, offsetof(ParamDefRecord, paramType), spec.type);
    CopyName(in, BlockOf(in->globalHandle)->stringTableRef, spec.nameEntry, record);
    WritePayload(record, spec);
    if (int32_t err = in->addParam(in->effectToken, -1, &record)) return err;
  }
  out->paramCount = ParamCount;
  return ErrNone;
}

}  // namespace facetta
