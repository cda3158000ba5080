/*
 * Drives one effect through its entry point. Every command goes through Command, which passes the
 * host's two records and opens a CallScope, so that services called back meanwhile can find this
 * host. GlobalInit comes first, then DefineParams, whose collected definitions both Render and
 * DefaultValues read; GlobalRelease ends the session. The command methods return the effect's
 * result code unchanged, and Start turns a failure into text.
 */
#include "refhost/effect_host.h"

#include <cstring>
#include <utility>

#include "refhost/host_services.h"
#include "refhost/parameter_slots.h"

namespace facetta::refhost {

namespace {

// The input layer's type code is the host's own; the effect never reads it.
constexpr int32_t kParamTypeLayer = 0;

// strnlen stops at the end of the field, so a message that fills it without a terminator is still
// read within bounds.
std::string MessageText(const HostOutRecord& out) {
  return std::string(out.messageText, strnlen(out.messageText, sizeof out.messageText));
}

}  // namespace

// Install puts addresses inside this object into its records, so the host must stay where it was
// built. The library is held by reference and must outlive the host, whose destructor may still
// call into it.
EffectHost::EffectHost(const PluginLibrary& library, HostOptions options)
    : library_(library), options_(std::move(options)) {
  HostServices::Install(*this);
}

EffectHost::~EffectHost() {
  if (initialised()) GlobalRelease();
}

int32_t EffectHost::Command(uint32_t command, ParamDefRecord** params, WorldRecord* output,
                            util::ThreadPool* pool) {
  CallScope call(*this, pool);
  return library_.entry()(static_cast<int32_t>(command), &in_, &out_, params, output, nullptr);
}

std::string EffectHost::Start() {
  const auto failed = [this](const char* step, int32_t code) {
    std::string text = std::string(step) + " failed with " + ResultCodeText(code);
    if (const auto shown = DisplayedError()) text += ": " + *shown;
    return OneLine(text);
  };
  if (const int32_t code = GlobalInit(); code != 0) return failed("global initialisation", code);
  if (const int32_t code = DefineParams(); code != 0)
    return failed("defining the parameters", code);
  return {};
}

int32_t EffectHost::GlobalInit() { return Command(CmdGlobalInit); }

int32_t EffectHost::About(std::string* text) {
  // Cleared first, so that an effect that writes nothing yields an empty text and not the message
  // of an earlier command.
  std::memset(out_.messageText, 0, sizeof out_.messageText);
  const int32_t result = Command(CmdAbout);
  if (text) *text = MessageText(out_);
  return result;
}

int32_t EffectHost::DefineParams() {
  // AddParam appends during the command, so without this a second call would add to the
  // definitions of the first.
  definitions_.clear();
  return Command(CmdDefineParams);
}

int32_t EffectHost::Render(const Image& input, Image& output, const ParamValues& values,
                           util::ThreadPool* pool) {
  // Everything a render changes lives in this frame, so renders may overlap.
  ParamDefRecord records[ParamCount];
  for (int32_t index = 0; index < ParamCount; ++index) {
    ParamDefRecord& record = records[index];
    std::memset(&record, 0, sizeof record);
    // Definitions start at parameter 1, so parameter 3 takes definitions_[2]. For index 0 this
    // wraps to a huge value, which the test below turns away.
    const std::size_t defined = static_cast<std::size_t>(index - 1);
    if (index > ParamInput && defined < definitions_.size()) {
      std::memcpy(&record, &definitions_[defined], kParamDefinitionSize);
    } else {
      // For records the effect did not define.
      const ParameterSlot* slot = SlotAt(index);
      record.paramType = slot ? slot->type : kParamTypeLayer;
    }
  }
  records[ParamInput].u.layer.world = input.world();
  // The values go in after the definitions are copied, since the copy would overwrite them.
  for (const ParameterSlot& slot : kParameterSlots) PutValue(slot, values, records[slot.index]);

  ParamDefRecord* params[ParamCount];
  for (int32_t index = 0; index < ParamCount; ++index) params[index] = &records[index];
  return Command(CmdRenderFrame, params, &output.world(), pool);
}

int32_t EffectHost::GlobalRelease() {
  // The effect reads the handle from the in record and clears it in the out one.
  out_.globalHandle = in_.globalHandle;
  return Command(CmdGlobalRelease);
}

ParamValues EffectHost::DefaultValues() const {
  ParamValues values;
  for (const ParameterSlot& slot : kParameterSlots) {
    const std::size_t at = static_cast<std::size_t>(slot.index - 1);
    // A slot whose definition is absent or of another type keeps its zero from ParamValues.
    if (at < definitions_.size() && definitions_[at].paramType == slot.type) {
      SetDefault(slot, definitions_[at], values);
    }
  }
  return values;
}

std::optional<std::string> EffectHost::DisplayedError() const {
  if (!(out_.outputFlags & OutFlagDisplayError)) return {};
  return MessageText(out_);
}

std::string ResultCodeText(int32_t code) {
  const char* meaning = nullptr;
  switch (code) {
    case ErrOutOfMemory:
      meaning = "out of memory";
      break;
    case ErrNotInitialized:
      meaning = "not initialised";
      break;
    case ErrLayerOutOfRange:
      meaning = "layer out of range";
      break;
    case ErrInternal:
      meaning = "internal error";
      break;
    case HostErrBadArgument:
      meaning = "the host was given a bad argument";
      break;
    case HostErrNoCall:
      meaning = "a host service was called outside a command";
      break;
    case HostErrOutOfMemory:
      meaning = "the host ran out of memory";
      break;
  }
  // An unlisted code gives the number alone: 9 becomes "code 9".
  return "code " + std::to_string(code) + (meaning ? std::string(" (") + meaning + ")" : "");
}

}  // namespace facetta::refhost
