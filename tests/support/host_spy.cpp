/*
 * Records and optionally fails the calls an effect makes through the host's function tables.
 * Construction copies both tables, then overwrites their slots with the static functions of
 * Services, which find the spy through one global pointer. Those functions turn arguments into
 * text, ask ShouldFail where a failure can be planned, call the saved original otherwise, and
 * append one log line. Pointers and references are printed through one shared name map, so the
 * same value reads the same across services. Destruction writes the saved functions back, so the
 * host must outlive the spy.
 */
#include "tests/support/host_spy.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

namespace facetta::test {

namespace {

// Set by the constructor and cleared by the destructor. The service functions dereference it
// without a check, so a slot copied out of the tables must not be called once the spy is gone.
HostSpy* g_active = nullptr;

constexpr double kRadiansPerDegree = 0.017453292519943295;

// A null area stays distinguishable from an empty rectangle, which prints its four sides.
std::string Rect(const HostRect* r) {
  if (!r) return "null";
  return "{" + std::to_string(r->left) + "," + std::to_string(r->top) + "," +
         std::to_string(r->right) + "," + std::to_string(r->bottom) + "}";
}

// The text is not escaped: a quote or line break inside it appears in the log as it is.
std::string Quoted(const char* text) {
  if (!text) return "null";
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

// Degrees read better than radians in a log; the exact radians are kept apart.
std::string Degrees(double radians) {
  // Six significant digits with sign and exponent, as in "-1.23457e+308 deg", need 17 characters
  // and a terminator, so 32 is ample.
  char text[32];
  std::snprintf(text, sizeof text, "%.6g deg", radians / kRadiansPerDegree);
  return text;
}

std::string Result(int32_t code) { return " = " + std::to_string(code); }

// A call's line from its arguments. They come as a braced list, which is
// evaluated in order, so unnamed pointers are numbered left to right.
std::string Call(const char* service, std::initializer_list<std::string> arguments) {
  std::string line = std::string(service) + "(";
  const char* separator = "";
  for (const std::string& argument : arguments) {
    line += separator + argument;
    separator = ", ";
  }
  return line + ")";
}

}  // namespace

// Nested in HostSpy and its friend, so these functions reach the private state while still having
// the plain function type the slots hold. Being static, they carry no object of their own.
struct HostSpy::Services {
  static HostSpy& Spy() { return *g_active; }

  // The definition's bytes are copied before the host sees them, so definitions_ holds what the
  // effect passed even if the host alters the record or the call is made to fail. The pointer must
  // cover kParamDefinitionSize readable bytes.
  static int32_t AddParam(EffectToken token, int32_t index, ParamDefRecord* definition) {
    HostSpy& spy = Spy();
    const auto* bytes = reinterpret_cast<const unsigned char*>(definition);
    spy.definitions_.emplace_back(bytes, bytes + kParamDefinitionSize);
    int32_t code = 0;
    if (!spy.ShouldFail("addParam", &code))
      code = spy.originalIn_.addParam(token, index, definition);
    spy.Log(Call("addParam", {spy.Pointer(token), std::to_string(index), spy.Pointer(definition)}) +
            Result(code));
    return code;
  }

  static int32_t OpenStringTable(StringTableRef* ref, int32_t tableId) {
    HostSpy& spy = Spy();
    // Taken before the call, because the host may overwrite the reference. The line then shows
    // both values: a zero reference that becomes a new unnamed value with table 7 reads
    // "openStringTable([0], 7) = 0 [#1]".
    const std::string given = spy.Word(*ref);
    int32_t code = 0;
    if (spy.ShouldFail("openStringTable", &code)) {
      if (spy.failedOpenLeavesValue_) *ref = spy.failedOpenLeaves_;
    } else {
      code = spy.originalIn_.openStringTable(ref, tableId);
    }
    spy.Log(Call("openStringTable", {"[" + given + "]", std::to_string(tableId)}) + Result(code) +
            " [" + spy.Word(*ref) + "]");
    return code;
  }

  // The failure code is dropped, since this service can report failure only through its pointer. A
  // null from the host itself logs the same " = null" as a planned one; the text is otherwise left
  // out of the line.
  static const char* GetString(StringTableRef ref, int32_t index, int32_t unused1,
                               int32_t unused2) {
    HostSpy& spy = Spy();
    int32_t code = 0;
    const char* text = spy.ShouldFail("getString", &code)
                           ? nullptr
                           : spy.originalIn_.getString(ref, index, unused1, unused2);
    spy.Log(Call("getString", {spy.Word(ref), std::to_string(index), std::to_string(unused1),
                               std::to_string(unused2)}) +
            (text ? "" : " = null"));
    return text;
  }

  static int32_t CloseStringTable(StringTableRef* ref) {
    HostSpy& spy = Spy();
    // Logged first, while the reference still holds the value being closed. The host's result is
    // returned but not logged.
    spy.Log(Call("closeStringTable", {"[" + spy.Word(*ref) + "]"}));
    return spy.originalIn_.closeStringTable(ref);
  }

  static int32_t CopyWorld(EffectToken token, WorldRecord* source, WorldRecord* destination,
                           const HostRect* sourceArea, const HostRect* destinationArea) {
    HostSpy& spy = Spy();
    int32_t code = 0;
    // A planned failure leaves the destination untouched, yet the call is still logged with its
    // code, so the log shows attempts as well as completed copies.
    if (!spy.ShouldFail("copyWorld", &code)) {
      code =
          spy.originalUtilities_.copyWorld(token, source, destination, sourceArea, destinationArea);
    }
    spy.Log(Call("copyWorld", {spy.Pointer(token), spy.Pointer(source), spy.Pointer(destination),
                               Rect(sourceArea), Rect(destinationArea)}) +
            Result(code));
    return code;
  }

  static int32_t FillWorld(EffectToken token, const Pixel8* color, const HostRect* area,
                           WorldRecord* world) {
    HostSpy& spy = Spy();
    int32_t code = 0;
    if (!spy.ShouldFail("fillWorld", &code)) {
      code = spy.originalUtilities_.fillWorld(token, color, area, world);
    }
    spy.Log(Call("fillWorld",
                 {spy.Pointer(token), spy.Pointer(color), Rect(area), spy.Pointer(world)}) +
            Result(code));
    return code;
  }

  static int32_t IteratePixels(HostInRecord* in, int32_t startCount, int32_t endCount,
                               WorldRecord* source, const HostRect* area, void* context,
                               PixelFunction function, WorldRecord* destination) {
    HostSpy& spy = Spy();
    // Named before the call, so that the log numbers follow the arguments.
    const std::string line =
        Call("iteratePixels",
             {spy.Pointer(in), std::to_string(startCount), std::to_string(endCount),
              spy.Pointer(source), Rect(area), spy.Pointer(context),
              spy.Pointer(reinterpret_cast<const void*>(function)), spy.Pointer(destination)});
    int32_t code = 0;
    if (!spy.ShouldFail("iteratePixels", &code)) {
      code = spy.originalUtilities_.iteratePixels(in, startCount, endCount, source, area, context,
                                                  function, destination);
    }
    // Added only after the host returns, so services that the pixel function calls through the
    // slots meanwhile have their lines above this one.
    spy.Log(line + Result(code));
    return code;
  }

  static Handle NewHandle(int64_t byteCount) {
    HostSpy& spy = Spy();
    int32_t code = 0;
    Handle handle =
        spy.ShouldFail("newHandle", &code) ? nullptr : spy.originalUtilities_.newHandle(byteCount);
    // The name given here stays with the handle's value, so a block logged as "newHandle(64) = #1"
    // is found again as #1 in its disposeHandle line.
    spy.Log(Call("newHandle", {std::to_string(byteCount)}) + " = " + spy.Pointer(handle));
    return handle;
  }

  // The log shows the first word of the block as the host is about to free it.
  static void DisposeHandle(Handle handle) {
    HostSpy& spy = Spy();
    uint64_t first = 0;
    // The read takes eight bytes, so a live block must be at least that long. A null handle or an
    // empty one leaves the word zero, which prints as [0].
    if (handle && *handle) std::memcpy(&first, *handle, sizeof first);
    // Named in a statement of its own so that the handle gets its number before the block's first
    // word does; the operands of + have no fixed order of evaluation.
    const std::string handleName = spy.Pointer(handle);
    spy.Log(Call("disposeHandle", {handleName + " [" + spy.Word(first) + "]"}));
    // Last, because the block can no longer be read after this.
    spy.originalUtilities_.disposeHandle(handle);
  }

  // Shares trigArguments_ with Cosine, so the two services' angles are interleaved as they were
  // called. An argument of 1.5707963267948966 is logged as "sine(90 deg)".
  static double Sine(double radians) {
    HostSpy& spy = Spy();
    spy.trigArguments_.push_back(radians);
    spy.Log(Call("sine", {Degrees(radians)}));
    return spy.originalUtilities_.sine(radians);
  }

  static double Cosine(double radians) {
    HostSpy& spy = Spy();
    spy.trigArguments_.push_back(radians);
    spy.Log(Call("cosine", {Degrees(radians)}));
    return spy.originalUtilities_.cosine(radians);
  }

  // Logs the format and the two numbers, not the finished text, which does not exist until the
  // host has run.
  static int32_t FormatText(char* destination, const char* format, int64_t first, int64_t second) {
    HostSpy& spy = Spy();
    spy.Log(Call("formatText", {spy.Pointer(destination), Quoted(format), std::to_string(first),
                                std::to_string(second)}));
    return spy.originalUtilities_.formatText(destination, format, first, second);
  }

  // The source is put into the log before the copy, so the line shows it as the effect passed it.
  static char* CopyText(char* destination, const char* source) {
    HostSpy& spy = Spy();
    spy.Log(Call("copyText", {spy.Pointer(destination), Quoted(source)}));
    return spy.originalUtilities_.copyText(destination, source);
  }
};

// The member initialisers copy both tables before the body changes a slot; these copies are what
// the services forward to and what the destructor restores.
HostSpy::HostSpy(refhost::EffectHost& host)
    : host_(host), originalIn_(host.in()), originalUtilities_(host.utilities()) {
  // Thrown before any slot is changed. The destructor does not run for a constructor that throws,
  // so the spy already active keeps its slots and its global pointer.
  if (g_active) throw std::logic_error("one HostSpy at a time");
  g_active = this;
  // Gives the word zero a fixed name, so that Word does not spend a number on it. Null pointers
  // never get this far: Pointer prints them as "null".
  names_[0].assign(1, '0');
  Name(&host.in(), "in");
  Name(host.in().effectToken, "token");
  Name(host.out().messageText, "message");
  Name(host.library().symbol("VORN_Facetta_G_zhdr"), "zhdr");

  HostInRecord& in = host.in();
  in.addParam = &Services::AddParam;
  in.openStringTable = &Services::OpenStringTable;
  in.getString = &Services::GetString;
  in.closeStringTable = &Services::CloseStringTable;
  HostUtilityTable& utilities = host.utilities();
  utilities.copyWorld = &Services::CopyWorld;
  utilities.fillWorld = &Services::FillWorld;
  utilities.iteratePixels = &Services::IteratePixels;
  utilities.newHandle = &Services::NewHandle;
  utilities.disposeHandle = &Services::DisposeHandle;
  utilities.sine = &Services::Sine;
  utilities.cosine = &Services::Cosine;
  utilities.formatText = &Services::FormatText;
  utilities.copyText = &Services::CopyText;
}

// Restores slot by slot rather than copying the whole records back, so other fields changed during
// the spy's life keep their new values.
HostSpy::~HostSpy() {
  HostInRecord& in = host_.in();
  in.addParam = originalIn_.addParam;
  in.openStringTable = originalIn_.openStringTable;
  in.getString = originalIn_.getString;
  in.closeStringTable = originalIn_.closeStringTable;
  HostUtilityTable& utilities = host_.utilities();
  utilities.copyWorld = originalUtilities_.copyWorld;
  utilities.fillWorld = originalUtilities_.fillWorld;
  utilities.iteratePixels = originalUtilities_.iteratePixels;
  utilities.newHandle = originalUtilities_.newHandle;
  utilities.disposeHandle = originalUtilities_.disposeHandle;
  utilities.sine = originalUtilities_.sine;
  utilities.cosine = originalUtilities_.cosine;
  utilities.formatText = originalUtilities_.formatText;
  utilities.copyText = originalUtilities_.copyText;
  g_active = nullptr;
}

// Replaces an earlier name or number for the same address, but lines already logged keep the old
// one. Name a pointer before the call in which it should be recognised.
void HostSpy::Name(const void* pointer, const std::string& name) {
  names_[reinterpret_cast<uint64_t>(pointer)] = name;
}

// Looks up by numeric value alone, so a pointer and a reference with equal bits share a name. A
// new value is stored as it is numbered: two unknown words read #1 and #2, and the first reads #1
// again later.
std::string HostSpy::Word(uint64_t word) {
  if (const auto named = names_.find(word); named != names_.end()) return named->second;
  return names_[word] = "#" + std::to_string(++unnamed_);
}

// Plans add up, and for a call that several match, the earliest one added decides the code. Call
// numbers count from the spy's construction and ClearLog does not reset them.
void HostSpy::Fail(const std::string& service, int32_t code, int call) {
  failures_.push_back({service, code, call});
}

void HostSpy::FailedOpenLeaves(StringTableRef value) {
  failedOpenLeavesValue_ = true;
  failedOpenLeaves_ = value;
}

// Must run exactly once per service call, since asking is what advances the count. With a plan for
// call 2, the first call returns false and leaves *code alone, the second returns true with the
// planned code, and the third goes to the host again.
bool HostSpy::ShouldFail(const std::string& service, int32_t* code) {
  const int call = ++calls_[service];
  for (const Failure& failure : failures_) {
    if (failure.service == service && (failure.call == 0 || failure.call == call)) {
      *code = failure.code;
      return true;
    }
  }
  return false;
}

}  // namespace facetta::test
