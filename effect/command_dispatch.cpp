// FilterMain: the command entry point. A table from command code to a small
// handler; nothing is thrown past the library's boundary.
#include <cstring>
#include <exception>
#include <new>

#include "effect/about_format.h"
#include "effect/global_block.h"
#include "effect/parameter_set.h"
#include "effect/plugin_export.h"
#include "effect/render_command.h"
#include "effect/string_table.h"
#include "host/host_interface.h"

namespace facetta {
namespace {

#if !defined(FACETTA_VERSION_MAJOR) || !defined(FACETTA_VERSION_MINOR) || \
    !defined(FACETTA_VERSION_PATCH)
#error "the build passes the project's version as FACETTA_VERSION_MAJOR, _MINOR and _PATCH"
#endif

// The host's version word: major from bit 19 up, minor in bits 15 to 18,
// bug-fix in bits 9 and 10.
static_assert(FACETTA_VERSION_MINOR < 16 && FACETTA_VERSION_PATCH < 4,
              "the version word has four bits for the minor and two for the bug-fix number");
constexpr uint32_t kVersionWord = uint32_t{FACETTA_VERSION_MAJOR} << 19 |
                                  uint32_t{FACETTA_VERSION_MINOR} << 15 |
                                  uint32_t{FACETTA_VERSION_PATCH} << 9;
// Version 1.8.3 gives this word: 1 << 19 is 0x80000, 8 << 15 is 0x40000 and 3 << 9 is 0x600.
// Changing any of the three numbers stops the build until the word here is changed with it.
static_assert(kVersionWord == 0xc0600, "hosts know this release of the effect by the word 0xc0600");

// The about text shows major.minor.
constexpr int64_t kMajorVersion = FACETTA_VERSION_MAJOR;
constexpr int64_t kMinorVersion = FACETTA_VERSION_MINOR;
// MakeAboutFormat counts each %ld as one printed byte when it fits the text to messageText. A
// version number of 10 would print two and break that count.
static_assert(kMajorVersion < 10 && kMinorVersion < 10,
              "the about format allows one printed digit per version number");
constexpr char kInitFailedMessage[] = "Facetta could not be initialized.";

using Handler = int32_t (*)(HostInRecord*, HostOutRecord*, ParamDefRecord**, WorldRecord*);

// The text comes through the host, so it passes MakeAboutFormat before it serves as a format. At
// most two %ld survive, which the two arguments cover; a translation with fewer leaves arguments
// unused.
int32_t About(HostInRecord* in, HostOutRecord* out, ParamDefRecord**, WorldRecord*) {
  const GlobalBlock* block = BlockOf(in->globalHandle);
  if (!block) return ErrNotInitialized;
  char format[kAboutFormatSize];
  MakeAboutFormat(FetchText(in, block->stringTableRef, StrAboutText), format);
  in->utilities->formatText(out->messageText, format, kMajorVersion, kMinorVersion);
  return ErrNone;
}

// Both failure paths of GlobalInit end here. The message is a constant because it is needed even
// when the string table could not be opened.
int32_t FailGlobalInit(HostInRecord* in, HostOutRecord* out, StringTableRef* ref, int32_t code) {
  // The host may have cleared the reference while failing to open it.
  if (*ref != 0) in->closeStringTable(ref);
  out->outputFlags |= OutFlagDisplayError;
  in->utilities->copyText(out->messageText, kInitFailedMessage);
  return code;
}

// Opens the string table, then allocates the block, and stores the handle in the two records once
// both have worked, so a failed start leaves their handles as they were.
int32_t GlobalInit(HostInRecord* in, HostOutRecord* out, ParamDefRecord**, WorldRecord*) {
  StringTableRef ref = reinterpret_cast<StringTableRef>(VORN_Facetta_G_zref);
  if (int32_t err = in->openStringTable(&ref, kStringTableId)) {
    return FailGlobalInit(in, out, &ref, err);
  }
  Handle handle = in->utilities->newHandle(sizeof(GlobalBlock));
  GlobalBlock* block = BlockOf(handle);
  if (!block) {
    // A handle without a block is no memory either; give it back.
    if (handle) in->utilities->disposeHandle(handle);
    return FailGlobalInit(in, out, &ref, ErrOutOfMemory);
  }
  block->stringTableRef = ref;
  out->globalHandle = handle;
  in->globalHandle = handle;
  out->outputFlags |= OutFlagGlobalInitDone;
  out->outputFlags2 |= OutFlag2GlobalInitDone;
  out->versionWord = kVersionWord;
  return ErrNone;
}

int32_t GlobalRelease(HostInRecord* in, HostOutRecord* out, ParamDefRecord**, WorldRecord*) {
  if (!BlockOf(in->globalHandle) || !BlockOf(out->globalHandle)) return ErrNotInitialized;
  StringTableRef ref = BlockOf(in->globalHandle)->stringTableRef;
  in->closeStringTable(&ref);
  // This has to come before disposeHandle, since the block lives in the memory behind the handle.
  // The close call worked on the local copy, so the block's own field is cleared separately.
  BlockOf(out->globalHandle)->stringTableRef = 0;
  in->utilities->disposeHandle(in->globalHandle);
  // BlockOf gives null for a null handle, so another release or an About with these records
  // returns ErrNotInitialized and does not reach the disposed block.
  out->globalHandle = nullptr;
  in->globalHandle = nullptr;
  return ErrNone;
}

// Codes without a handler succeed without touching anything.
constexpr Handler kHandlers[CmdRenderFrame + 1] = {
    About,   GlobalInit, nullptr, GlobalRelease, DefineParams, nullptr,
    nullptr, nullptr,    nullptr, nullptr,       nullptr,      RenderFrame,
};

}  // namespace
}  // namespace facetta

FACETTA_EXPORT int32_t FilterMain(int32_t command, HostInRecord* in, HostOutRecord* out,
                                  ParamDefRecord** params, WorldRecord* output, void* /*extra*/) {
  // As unsigned, a negative command becomes a large number, -1 for instance 0xFFFFFFFF, so the
  // single comparison below keeps the index within the table at both ends.
  const uint32_t code = static_cast<uint32_t>(command);
  if (code > CmdRenderFrame) return ErrNone;
  const facetta::Handler handler = facetta::kHandlers[code];
  if (!handler) return ErrNone;
  try {
    return handler(in, out, params, output);
  } catch (const std::bad_alloc&) {
    return ErrOutOfMemory;
  } catch (...) {
    return ErrInternal;
  }
}
