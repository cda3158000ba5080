// Hosts that make life hard for the effect: a service that fails at any one
// call of any command, text services as strict as the C library's own with
// translations written to break them, and commands in any order. Whatever
// happens, the result is the one the command promises and nothing is written
// outside the fields it may write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tests/support/frame.h"
#include "tests/support/guarded_image.h"
#include "tests/support/host_spy.h"
#include "tests/support/session.h"

namespace facetta::test {
namespace {

using Services = std::vector<std::string>;

// Four unlike bytes, none of them zero, so that an output nobody wrote to can be told from a
// cleared one, which is Pixel8{}.
constexpr Pixel8 kUntouched{0x5B, 0xC4, 0x2D, 0x96};
constexpr Pixel8 kOpaqueGrey{255, 128, 128, 128};
constexpr int32_t kHostCode = 77;
constexpr char kInitFailed[] = "Facetta could not be initialized.";

void ExpectSameBytes(const void* actual, const void* expected, std::size_t size) {
  EXPECT_EQ(HexLines(actual, size), HexLines(expected, size));
}

// The out record with every byte set, so that a stray write shows.
void PatternOut(refhost::EffectHost& host) {
  host.out() = Patterned<HostOutRecord>(0xA5);
  // The handle must come through the pattern intact, or the out record would no longer name the
  // block that the in record holds.
  host.out().globalHandle = host.in().globalHandle;
  host.out().outputFlags = 0x80000201;
  host.out().outputFlags2 = 0x80000010;
}

// Right and bottom are exclusive, and an image with no pixels counts as a match.
bool AllPixels(const refhost::Image& image, Pixel8 pixel) {
  for (int32_t y = image.extent().top; y < image.extent().bottom; ++y) {
    for (int32_t x = image.extent().left; x < image.extent().right; ++x) {
      if (!(image.at(x, y) == pixel)) return false;
    }
  }
  return true;
}

// One command as a host sends it, from a fresh host.
struct Scenario {
  const char* label;
  uint32_t command;
  Fixed edgeThickness = 0x1999;
  std::vector<Box> opaque;  // of an 8 x 6 input at the origin
  HostRect outputExtent{0, 0, 8, 6};
};

// Both host records are kept as they were just before the command and just after it, so a caller
// can tell byte by byte what the command wrote.
struct Outcome {
  int32_t result = 0;
  Services services;  // in call order
  HostOutRecord outBefore, out;
  HostInRecord inBefore, in;
  refhost::Image output;
  int64_t liveHandles = 0;
};

// Runs one scenario on a host of its own. With a service named in `failing`, the spy makes its
// call number `call` fail with `code`; an empty name lets every service work.
Outcome Send(const Scenario& s, const std::string& failing = "", int call = 0, int32_t code = 0) {
  refhost::EffectHost host(Plugin());
  if (s.command != CmdGlobalInit) {
    EXPECT_EQ(host.GlobalInit(), 0);
  }
  // The spy comes after the initialisation that other commands need, so the log and the call
  // numbers cover the scenario's command alone. The pattern has to wait for it too, as it copies
  // the global handle.
  HostSpy spy(host);
  if (!failing.empty()) spy.Fail(failing, code, call);
  PatternOut(host);
  Outcome o;
  o.outBefore = host.out();
  o.inBefore = host.in();
  if (s.command == CmdRenderFrame) {
    refhost::Image input(HostRect{0, 0, 8, 6});
    for (const Box& box : s.opaque) Paint(input, Around(box), kOpaqueGrey);
    o.output = GuardedImage(s.outputExtent, kUntouched);
    refhost::ParamValues values = kDefaultValues;
    values.edgeThickness = s.edgeThickness;
    Frame frame(input, values);
    o.result = RenderFrame(host, frame, o.output);
  } else {
    o.result = host.Command(s.command);
  }
  // Arguments are cut off at the bracket, since two hosts may pass different addresses for the
  // same call and only the order of services is compared.
  for (const std::string& line : spy.log()) o.services.push_back(line.substr(0, line.find('(')));
  o.out = host.out();
  o.in = host.in();
  o.liveHandles = host.liveHandles();
  return o;
}

// These services report failure by a code, which the command must hand on. newHandle and getString
// fail in other ways and are treated apart by the caller.
bool ReturnsACode(const std::string& service) {
  return service == "openStringTable" || service == "addParam" || service == "iteratePixels" ||
         service == "fillWorld" || service == "copyWorld";
}

// A clean run lists the services a command calls; the command is then sent again once for each
// failable call in that list, with just that call failing. The list therefore follows the effect
// and needs no upkeep here.
TEST(HostileHost, EveryFailableCallFailedInTurn) {
  const Scenario scenarios[] = {
      {"global init", CmdGlobalInit, 0, {}},
      {"define params", CmdDefineParams, 0, {}},
      {"about", CmdAbout, 0, {}},
      {"render, thickness 0", CmdRenderFrame, 0, {{1, 1, 6, 4}}, {0, 0, 8, 6}},
      {"render, nothing opaque", CmdRenderFrame, 0x1999, {}, {0, 0, 8, 6}},
      {"render, output cleared then shaded", CmdRenderFrame, 0x1999, {{1, 1, 6, 4}}, {0, 0, 8, 6}},
      // The extent names the box itself, so no clear comes first.
      {"render, output is the box", CmdRenderFrame, 0x8000, {{1, 1, 6, 4}}, {1, 1, 6, 4}},
  };
  for (const Scenario& s : scenarios) {
    const Outcome clean = Send(s);
    ASSERT_EQ(clean.result, 0) << s.label;
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < clean.services.size(); ++i) {
      const std::string& service = clean.services[i];
      // Turns a place in the log into the call number the spy expects, counted from 1 for each
      // service: in addParam, getString, addParam the last entry is addParam call 2.
      const int call = ++seen[service];
      if (!ReturnsACode(service) && service != "newHandle" && service != "getString") continue;
      SCOPED_TRACE(testing::Message()
                   << s.label << ": " << service << " call " << call << " fails");
      const Outcome failed = Send(s, service, call, kHostCode);

      // A text the host does not have is replaced by the default one.
      if (service == "getString") {
        EXPECT_EQ(failed.result, clean.result);
        EXPECT_EQ(failed.services, clean.services);
        HostOutRecord out = failed.out;
        out.globalHandle = clean.out.globalHandle;  // each host has its own
        ExpectSameBytes(&out, &clean.out, sizeof out);
        continue;
      }
      // Anything else ends the command right there, with the host's code.
      EXPECT_EQ(failed.result, service == "newHandle" ? ErrOutOfMemory : kHostCode);
      // The calls up to and including the failed one: a failure at index 2 leaves three entries,
      // and a further call by the effect would show as an extra one.
      Services expected(clean.services.begin(), clean.services.begin() + i + 1);
      HostOutRecord expectedOut = failed.outBefore;
      if (s.command == CmdGlobalInit) {
        // A failed initialisation still closes the string table, even when opening it was what
        // failed, and then copies its message. The size copied below includes the terminator, so
        // the bytes after it must still hold the pattern.
        expected.insert(expected.end(), {"closeStringTable", "copyText"});
        std::memcpy(expectedOut.messageText, kInitFailed, sizeof kInitFailed);
        expectedOut.outputFlags |= OutFlagDisplayError;
        EXPECT_EQ(failed.liveHandles, 0);
      }
      EXPECT_EQ(failed.services, expected);
      ExpectSameBytes(&failed.out, &expectedOut, sizeof failed.out);
      ExpectSameBytes(&failed.in, &failed.inBefore, sizeof failed.in);
      if (s.command == CmdRenderFrame) {
        EXPECT_TRUE(GuardsIntact(failed.output));
        // Only a clear that came before the failure has touched the output.
        const bool cleared =
            std::find(expected.begin(), expected.end() - 1, "fillWorld") != expected.end() - 1;
        // The search above stops short of the last entry, which is the failed call. If fillWorld
        // itself fails, the output must still be kUntouched; if a later call fails after a
        // fillWorld that worked, each pixel must be zero.
        EXPECT_TRUE(AllPixels(failed.output, cleared ? Pixel8{} : kUntouched));
      }
    }
  }
}

// copyText and formatText as a host built on the C library has them: a
// strcpy into a buffer of the field's size, and snprintf with the effect's
// format taken as it is. A text that does not fit is a fault of the effect.
struct StrictText {
  // The services are plain function pointers with no context argument, so the record and the list
  // of faults are static. `out` must point at the host under test before the effect copies or
  // formats a text.
  static inline const HostOutRecord* out = nullptr;
  static inline std::vector<std::string> faults;

  // Only the address tells the fields apart: the start of messageText has that field's size, and
  // any other destination is taken to be a parameter name.
  static std::size_t CapacityOf(const char* destination) {
    return destination == out->messageText ? sizeof out->messageText : sizeof ParamDefRecord{}.name;
  }

  static char* CopyText(char* destination, const char* source) {
    const std::size_t capacity = CapacityOf(destination);
    const std::size_t length = std::strlen(source);
    // The terminator needs a byte as well, so the longest text that fits is one shorter than the
    // field. One too long is noted and not copied, which lets the test go on to report it.
    if (length >= capacity) {
      faults.push_back("copyText of " + std::to_string(length) + " bytes into " +
                       std::to_string(capacity));
      return destination;
    }
    std::memcpy(destination, source, length + 1);
    return destination;
  }

  static int32_t FormatText(char* destination, const char* format, int64_t first, int64_t second) {
    const std::size_t capacity = CapacityOf(destination);
    // With no buffer and size 0, snprintf only measures. The length is thus known before anything
    // is written, and a negative result, its sign of an error, is noted as a fault too.
    const int printed = std::snprintf(nullptr, 0, format, first, second);
    if (printed < 0 || static_cast<std::size_t>(printed) >= capacity) {
      faults.push_back("formatText printing " + std::to_string(printed) + " bytes into " +
                       std::to_string(capacity));
      return 0;
    }
    return std::snprintf(destination, capacity, format, first, second);
  }
};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// `name` is where a cut of `text` may end: at its end or before a character.
bool IsCleanPrefix(const std::string& name, const std::string& text) {
  // A UTF-8 continuation byte has 10 as its top bits. In a row of euro signs (e2 82 ac) a cut
  // after 3 bytes is clean, as e2 comes next; a cut after 4 is not, as 82 does.
  return text.compare(0, name.size(), name) == 0 &&
         (name.size() == text.size() || (text[name.size()] & 0xC0) != 0x80);
}

TEST(HostileHost, TranslationsMadeToBreakAPrintfHost) {
  const std::string euro = "\xe2\x82\xac";
  // With only two integers passed, %s would read one as a pointer, %n would write through one and
  // %*d would take an extra argument. The lone % at the end begins a conversion that never
  // finishes.
  const std::string conversions = "%s%n%p%*d%.*s%c%f%lld%5ld%-ld%1$ld%";
  const struct {
    const char* label;
    std::string about;
    std::string name;
  } rows[] = {
      {"every kind of conversion", "v%ld.%ld " + conversions, conversions},
      {"more version conversions than numbers", Repeat("%ld", 300), Repeat("%ld", 20)},
      {"far too long", Repeat("about ", 2000), Repeat("name ", 100)},
      {"percent signs to the end", Repeat("%", 1001), Repeat("%", 40)},
      {"characters across every cut", Repeat(euro, 400), Repeat(euro, 40)},
      {"a character across the end", Repeat("x", 298) + euro, Repeat("x", 30) + euro},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    refhost::HostOptions options;
    options.translations["$$$/VX/Facetta/LStr/0000"] = row.about;
    for (const char* key : {"$$$/VX/Facetta/LStr/0001", "$$$/VX/Facetta/LStr/0002",
                            "$$$/VX/Facetta/LStr/0003", "$$$/VX/Facetta/LStr/0004"}) {
      options.translations[key] = row.name;
    }
    refhost::EffectHost host(Plugin(), options);
    // Replaced before GlobalInit, so that no text of the session goes round the strict versions.
    // The faults are cleared for each row because they are static and would carry over.
    host.utilities().copyText = &StrictText::CopyText;
    host.utilities().formatText = &StrictText::FormatText;
    StrictText::out = &host.out();
    StrictText::faults.clear();

    ASSERT_EQ(host.GlobalInit(), 0);
    EXPECT_EQ(host.DefineParams(), 0);
    ASSERT_EQ(host.definitions().size(), 4u);
    for (const ParamDefRecord& definition : host.definitions()) {
      // A length equal to the field's size means no terminator was found. The assertion then
      // leaves the test before the name is printed as a C string.
      const std::size_t length = strnlen(definition.name, sizeof definition.name);
      ASSERT_LT(length, sizeof definition.name);
      EXPECT_TRUE(IsCleanPrefix(std::string(definition.name, length), row.name)) << definition.name;
    }
    PatternOut(host);
    const HostOutRecord before = host.out();
    std::string message;
    EXPECT_EQ(host.About(&message), 0);
    EXPECT_LT(message.size(), sizeof before.messageText);
    // Around the message nothing changed.
    HostOutRecord expected = host.out();
    // Puts the old message back over the new one, so that the comparison covers every byte of the
    // record except messageText.
    std::memcpy(expected.messageText, before.messageText, sizeof expected.messageText);
    ExpectSameBytes(&expected, &before, sizeof expected);
    EXPECT_EQ(StrictText::faults, std::vector<std::string>{});
    EXPECT_EQ(host.GlobalRelease(), 0);
  }
}

// sine and cosine answering what no sine answers: the effect takes them as
// the nearest value within [-1, 1], and a NaN as 0.
struct OddTrig {
  static inline double sine = 0, cosine = 0;
  static double Sine(double) { return sine; }
  static double Cosine(double) { return cosine; }
};

TEST(HostileHost, SineAndCosineOutOfRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each odd answer stands beside the value the effect must take it as. The last row is tiny but
  // within range, so it has to pass through as it is.
  const struct {
    double answer, taken;
  } rows[] = {{nan, 0}, {inf, 1}, {-inf, -1}, {2, 1}, {-1e300, -1}, {1e-300, 1e-300}};
  const refhost::Image input = Noise({0, 0, 24, 18}, 9, 1);
  const auto render = [&](double sine, double cosine) {
    refhost::EffectHost host(Plugin());
    host.utilities().sine = &OddTrig::Sine;
    host.utilities().cosine = &OddTrig::Cosine;
    // Both answers are static and shared by all hosts, so each render sets the pair before it
    // starts.
    OddTrig::sine = sine;
    OddTrig::cosine = cosine;
    refhost::Image output = GuardedImage(input.extent(), kUntouched);
    EXPECT_EQ(host.Render(input, output, kDefaultValues), 0);
    EXPECT_TRUE(GuardsIntact(output));
    return output;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "answer " << row.answer);
    // One function gives the odd answer while the other stays ordinary: a sine of 2 with cosine
    // 0.5 must give the same pixels as a sine of 1 with cosine 0.5.
    EXPECT_TRUE(render(row.answer, 0.5).SamePixels(render(row.taken, 0.5)));
    EXPECT_TRUE(render(-0.5, row.answer).SamePixels(render(-0.5, row.taken)));
  }
}

TEST(HostileHost, CommandsInAnyOrder) {
  enum Step { kInit, kAbout, kDefine, kRelease, kRender, kSteps };
  const char* const kNames[] = {"init", "about", "define", "release", "render"};
  const refhost::Image input = Filled({0, 0, 6, 5}, kOpaqueGrey);
  constexpr int kLength = 4;
  int sequences = 0;
  for (int code = 0; code < 625; ++code) {
    int steps[kLength];
    // Reads `code` as four base-5 digits, lowest first, so 625 codes cover every sequence of four
    // steps. Code 7 gives 2, 1, 0, 0: define, about, init, init, which is skipped for its second
    // init.
    for (int i = 0, rest = code; i < kLength; ++i, rest /= kSteps) steps[i] = rest % kSteps;
    // A second init while initialised is the host's fault, not checked here.
    bool initialised = false, possible = true;
    for (const int step : steps) {
      if (step == kInit) possible = possible && !initialised;
      if (step == kInit) initialised = true;
      if (step == kRelease) initialised = false;
    }
    if (!possible) continue;
    ++sequences;

    std::string label;
    for (const int step : steps) label += std::string(label.empty() ? "" : ", ") + kNames[step];
    SCOPED_TRACE(label);
    refhost::EffectHost host(Plugin());
    HostSpy spy(host);
    initialised = false;
    for (const int step : steps) {
      PatternOut(host);
      const HostOutRecord out = host.out();
      const HostInRecord in = host.in();
      spy.ClearLog();
      refhost::Image output = GuardedImage({0, 0, 6, 5}, kUntouched);
      int32_t result = -1;
      switch (step) {
        case kInit:
          result = host.GlobalInit();
          break;
        case kAbout:
          result = host.Command(CmdAbout);
          break;
        case kDefine:
          result = host.DefineParams();
          break;
        case kRelease:
          result = host.GlobalRelease();
          break;
        default:
          result = host.Render(input, output, kDefaultValues);
          break;
      }
      // Render is not in this list: it must return 0 before initialisation and after release as
      // well. The three named here must refuse without calling a service or changing either
      // record.
      const bool needsBlock = step == kAbout || step == kDefine || step == kRelease;
      if (needsBlock && !initialised) {
        EXPECT_EQ(result, ErrNotInitialized) << kNames[step];
        EXPECT_EQ(spy.log(), std::vector<std::string>{}) << kNames[step];
        ExpectSameBytes(&host.out(), &out, sizeof out);
        ExpectSameBytes(&host.in(), &in, sizeof in);
      } else {
        EXPECT_EQ(result, 0) << kNames[step];
      }
      EXPECT_TRUE(GuardsIntact(output));
      if (step == kInit) initialised = true;
      if (step == kRelease) initialised = false;
      // The global block is the only handle that may outlive a command, so a render or definition
      // that kept one of its own would show here.
      EXPECT_EQ(host.liveHandles(), initialised ? 1 : 0) << "after " << kNames[step];
    }
  }
  // Keeps the test from passing with nothing run, should the filter above ever reject every
  // sequence.
  EXPECT_GT(sequences, 0);
}

}  // namespace
}  // namespace facetta::test
