// The effect's options: made from the plug-in's definitions, in user units,
// refused with one line when the plug-in would not take them, and the
// plug-in's own defaults when omitted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "refhost/fixed_text.h"
#include "tests/support/tool_run.h"
#include "tool/run/effect_session.h"
#include "tool/run/keyframes.h"
#include "tool/run/tool_error.h"
#include "tool/run/user_units.h"

namespace facetta::test {
namespace {

using run::EffectParameter;
using run::EffectSession;

// The lookup is a linear search by the option's name without its dashes, such as "light-angle". It
// returns a reference to the entry it finds instead of a copy, so the session must stay alive for
// as long as a caller uses the result.
const EffectParameter& ParameterNamed(const EffectSession& session, const std::string& option) {
  for (const EffectParameter& parameter : session.parameters()) {
    if (parameter.option == option) return parameter;
  }
  // A name the plug-in does not declare ends the test here: GoogleTest catches the exception and
  // reports it as a failure with this text. There is no entry a reference could be bound to
  // instead.
  throw std::runtime_error("the plug-in declares no --" + option);
}

// Each text is written into a zeroed ParamValues, and then all four fields are compared, not just
// the one the option names. A conversion that landed in the wrong field, or touched a second one,
// fails as well as one that gave the wrong number.
TEST(RenderOptions, ConvertUserUnitsToThePluginsValues) {
  EffectSession session(PluginPath(), nullptr);
  struct Case {
    std::string option;
    std::string text;
    refhost::ParamValues expected;
  };
  // Builds a row's expected values from a zeroed struct, so a row states the one field it changes
  // and the rest are expected to stay zero. The generic parameter lets the lambdas in the table
  // leave out the type.
  const auto with = [](auto change) {
    refhost::ParamValues values{};
    change(values);
    return values;
  };
  // Numbers are fixed point with 65536 steps to the unit: 0.25 is 0x4000, and 12.5 is 12 * 65536 +
  // 32768 = 819200, or 0xC8000. Angles are not wrapped to one turn: -450 stays -450. The largest
  // angle, 32767, still fits a signed 32-bit value once multiplied by 65536.
  const Case cases[] = {
      // Rounded to nearest: 0.1 is 6553.6 steps.
      {"edge-thickness", "0.1", with([](auto& v) { v.edgeThickness = 0x199A; })},
      {"edge-thickness", "0.5", with([](auto& v) { v.edgeThickness = 0x8000; })},
      {"edge-thickness", "0", with([](auto& v) { v.edgeThickness = 0; })},
      {"light-intensity", "1", with([](auto& v) { v.lightIntensity = 0x10000; })},
      {"light-intensity", "+0.25", with([](auto& v) { v.lightIntensity = 0x4000; })},
      {"light-angle", "-450", with([](auto& v) { v.lightAngle = -450 * 65536; })},
      {"light-angle", "32767", with([](auto& v) { v.lightAngle = 32767 * 65536; })},
      {"light-angle", "12.5", with([](auto& v) { v.lightAngle = 0xC8000; })},
      {"light-color", "FF8000", with([](auto& v) {
         // The channels stand in the order alpha, red, green, blue. The text gives no alpha, and
         // 255 is expected for it in all the colour rows.
         v.lightColor = {255, 255, 128, 0};
       })},
      {"light-color", "#0a0B0c", with([](auto& v) {
         // Hex digits are taken in either case, mixed within one value too, and a leading #
         // changes nothing: 0a, 0B and 0c are 10, 11 and 12.
         v.lightColor = {255, 10, 11, 12};
       })},
      {"light-color", "255,128,0", with([](auto& v) {
         v.lightColor = {255, 255, 128, 0};
       })},
      // As ffmpeg writes colours, and by the names of CSS and X11.
      {"light-color", "0xff8040", with([](auto& v) {
         v.lightColor = {255, 255, 128, 64};
       })},
      {"light-color", "orange", with([](auto& v) {
         v.lightColor = {255, 255, 165, 0};
       })},
      {"light-color", "RebeccaPurple", with([](auto& v) {
         // Names match whatever their case; the CSS name is written rebeccapurple, all in lower
         // case.
         v.lightColor = {255, 0x66, 0x33, 0x99};
       })},
      {"light-color", "light gray", with([](auto& v) {
         // A space inside a name is accepted: "light gray" gives the colour that CSS calls
         // lightgray.
         v.lightColor = {255, 0xD3, 0xD3, 0xD3};
       })},
      {"light-color", "grey", with([](auto& v) {
         v.lightColor = {255, 0x80, 0x80, 0x80};
       })},
      // As CSS writes them: each digit of the short form twice, and rgb().
      {"light-color", "#f80", with([](auto& v) {
         // Doubling a digit is not the same as padding it with a zero: the 8 becomes 0x88, which
         // is 136, and not 0x80, which is 128.
         v.lightColor = {255, 0xFF, 0x88, 0x00};
       })},
      {"light-color", "rgb(255,128,64)", with([](auto& v) {
         v.lightColor = {255, 255, 128, 64};
       })},
      {"light-color", "rgb( 255 , 128 , 64 )", with([](auto& v) {
         v.lightColor = {255, 255, 128, 64};
       })},
      {"light-color", "RGB(255 128 64)", with([](auto& v) {
         // The function name is taken in capitals too, and spaces alone may separate the channels,
         // without commas.
         v.lightColor = {255, 255, 128, 64};
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--" + c.option + " " + c.text);
    refhost::ParamValues values{};
    run::SetParameterValue(ParameterNamed(session, c.option), c.text, values);
    EXPECT_EQ(values.edgeThickness, c.expected.edgeThickness);
    EXPECT_EQ(values.lightAngle, c.expected.lightAngle);
    EXPECT_EQ(values.lightIntensity, c.expected.lightIntensity);
    // Comparing the bytes of the whole pixel checks alpha together with the three colour channels.
    EXPECT_EQ(std::memcmp(&values.lightColor, &c.expected.lightColor, sizeof(Pixel8)), 0);
  }
}

// Keys as each frame gets them: in the option's units, each key's curve to
// the next, the value held before the first key and after the last.
TEST(RenderOptions, KeysGiveEachFrameItsValue) {
  EffectSession session(PluginPath(), nullptr);
  // A frame to ask for and the number due there. One text is checked at several frames, among them
  // frames before its first key and after its last.
  struct Value {
    int frame;
    double number;  // in the option's units
  };
  struct Case {
    std::string option;
    std::string text;
    std::vector<Value> values;
  };
  // Linear keys change by the same amount per frame: from -60 at frame 1 to 300 at frame 121 is
  // 360 degrees in 120 frames, or 3 a frame, so frame 31 gets -60 + 30 * 3 = 30. For two smooth
  // keys alone, 0 and 100 ten frames apart, 6.4 at frame 2 is what a cubic gives with a slope of 5
  // a frame at both ends: 100 * 0.028 + 50 * 0.072.
  const Case numbers[] = {
      {"light-angle",
       "1=-60;121=300",
       {{-1000, -60},
        {0, -60},
        {1, -60},
        {31, 30},
        {61, 120},
        {120, 297},
        {121, 300},
        {5000, 300}}},
      // No wrap: from 350 to 10 degrees goes back through 180.
      {"light-angle", "1=350;5=10", {{2, 265}, {3, 180}, {4, 95}}},
      {"light-angle", "1|=0;11=100", {{1, 0}, {10, 0}, {11, 100}, {12, 100}}},
      // Each key's own curve to the next one.
      {"light-angle", "1=0;11|=100;21~=0;31=0", {{6, 50}, {11, 100}, {20, 100}, {21, 0}, {31, 0}}},
      // Smooth: through the keys, level at a peak between two falls
      // (0 + 10 * 5 / 8 + 100 / 2 halfway from 1 to 11), symmetric about it.
      {"light-angle", "1~=0;11~=100;21~=0", {{6, 56.25}, {11, 100}, {16, 56.25}, {21, 0}}},
      // Two smooth keys alone: eased, and symmetric about the middle.
      {"light-angle", "1~=0;11~=100", {{2, 6.4}, {6, 50}, {10, 93.6}}},
      // Frames are the sequence's own numbers, negative ones too.
      {"light-angle", "-10=0;10=100", {{-20, 0}, {-5, 25}, {0, 50}, {10, 100}}},
      {"light-angle", "7=45", {{-3, 45}, {7, 45}, {70, 45}}},
      {"light-angle", " 1 = 0 ; 11 |= 100 ", {{6, 50}, {15, 100}}},
      // Values as the constant option takes them, rounded to the plug-in's step.
      {"edge-thickness", "1=0.1;3=0.3", {{1, 0.1}, {2, 0.2}, {3, 0.3}}},
      {"light-intensity", "0=+0.25;4=1", {{1, 0.4375}}},
      // A curve overshooting its keys stops at the end of the range.
      {"edge-thickness", "1~=0;2~=0.5;12~=0.5", {{2, 0.5}, {3, 0.5}, {7, 0.5}, {12, 0.5}}},
  };
  for (const Case& c : numbers) {
    // The text is parsed once and the same object then answers for all the frames of the row, so
    // asking for one frame must not change what a later one gets.
    const run::ParameterKeys keys(ParameterNamed(session, c.option), c.text);
    for (const Value& value : c.values) {
      SCOPED_TRACE("--" + c.option + " " + c.text + " at frame " + std::to_string(value.frame));
      refhost::ParamValues values{};
      keys.Put(value.frame, values);
      // Picks the field that the row's option writes. Light intensity is the fall-through, so a
      // row for a further numeric option needs a branch of its own here, or the wrong field would
      // be compared.
      const Fixed got = c.option == "light-angle"      ? values.lightAngle
                        : c.option == "edge-thickness" ? values.edgeThickness
                                                       : values.lightIntensity;
      // The comparison is exact, in fixed-point steps. That tells when rounding happens: 0.2,
      // halfway from 0.1 to 0.3, is 13107.2 steps and rounds to 13107, while the middle of the two
      // keys already rounded, 6554 and 19661, would be 13107.5. The expected number must be one
      // that NearestFixed can represent, since its result is dereferenced unchecked.
      EXPECT_EQ(got, *refhost::NearestFixed(value.number)) << got / 65536.0;
    }
  }
  // Channels blend separately and linearly. From 255,0,0 at frame 1 to 0,0,255 at frame 5, frame 2
  // is a quarter of the way: red is 255 - 63.75 = 191.25, so 191, and blue is 63.75, so 64. A hold
  // key keeps its colour right up to the next key, which is why frame 7 is still black in the rows
  // with 5|=.
  const struct {
    std::string text;
    int frame;
    Pixel8 color;  // alpha, red, green, blue
  } colors[] = {
      // Each channel on its own, rounded to the nearest (127.5 is 128).
      {"1=#000000;11=#FF8000", 6, {255, 128, 64, 0}},
      {"1=black;3=white", 2, {255, 128, 128, 128}},
      {"1=255,0,0;5=0,0,255", 2, {255, 191, 0, 64}},
      {"1=orange;5|=0x000000;9=red", 7, {255, 0, 0, 0}},
      {"1=orange;5|=0x000000;9=red", 0, {255, 255, 165, 0}},
      {"1=orange;5|=0x000000;9=red", 9, {255, 255, 0, 0}},
      {"1=light gray;2=Light Gray", 1, {255, 0xD3, 0xD3, 0xD3}},
      // Every form the constant takes, commas and brackets too.
      {"1=#f80;3=rgb(0, 0, 255)", 2, {255, 128, 68, 128}},
  };
  for (const auto& c : colors) {
    SCOPED_TRACE("--light-color " + c.text + " at frame " + std::to_string(c.frame));
    refhost::ParamValues values{};
    // The keys are parsed anew for each row, even where rows share a text, as the three beginning
    // with orange do: before the first key, during the hold and on the last key.
    run::ParameterKeys(ParameterNamed(session, "light-color"), c.text).Put(c.frame, values);
    EXPECT_EQ(std::memcmp(&values.lightColor, &c.color, sizeof(Pixel8)), 0)
        << run::ColorText(values.lightColor);
  }
}

// Every bad argument must end the run with exit code 2 and a single line on stderr, and leave the
// folder as it was. The first table adds its arguments to a render command that is otherwise
// complete; the second gives whole command lines and compares all of stderr.
TEST(RenderOptions, RefuseBadArgumentsWithOneLineAndNoOutput) {
  ScratchFolder folder;
  // The input is a real image, so a refusal can come from the arguments under test and not from a
  // file that is missing or cannot be read.
  WriteChannels(folder / "in.png", PatternChannels(8, 8, 4));
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // part of the one line
  };
  // A row's message may be a fragment from anywhere in the line, so many rows give just the part
  // that matters to them. Where a row starts with "facetta: ", the fragment also pins what stands
  // first in the line.
  const Case cases[] = {
      {{"--light-intensity", "2"}, "--light-intensity 2: outside the valid range 0 to 1"},
      {{"--edge-thickness", "-0.1"}, "--edge-thickness -0.1: outside the valid range 0 to 0.5"},
      {{"--edge-thickness", "0.51"}, "--edge-thickness 0.51: outside the valid range 0 to 0.5"},
      {{"--edge-thickness", "thin"}, "--edge-thickness thin: not a number"},
      {{"--light-intensity", "nan"}, "--light-intensity nan: not a number"},
      {{"--light-angle", "40000"}, "--light-angle 40000: outside the valid range -32767 to 32767"},
      {{"--light-angle", "1e9"}, "--light-angle 1e9: outside the valid range"},
      {{"--light-color", "12345"}, "--light-color 12345: not a colour"},
      {{"--light-color", "256,0,0"}, "--light-color 256,0,0: not a colour"},
      {{"--light-color", "1,2"}, "--light-color 1,2: not a colour"},
      {{"--light-color", "0xff80"},
       "--light-color 0xff80: not a colour (RRGGBB, #RRGGBB, 0xRRGGBB"},
      {{"--light-color", "bluish"}, "or a CSS colour name such as orange)"},
      {{"--light-color", "#f8"}, "--light-color #f8: not a colour"},
      {{"--light-color", "0xf80"}, "--light-color 0xf80: not a colour"},
      {{"--light-color", "rgb(1,2)"}, "--light-color rgb(1,2): not a colour"},
      {{"--light-color", "rgb(1,2,3,4)"}, "--light-color rgb(1,2,3,4): not a colour"},
      {{"--light-color", "rgb(256,0,0)"}, "--light-color rgb(256,0,0): not a colour"},
      {{"--light-color", "rgb(1,2,3"}, "--light-color rgb(1,2,3: not a colour"},
      // A mistyped name is answered with the nearest one, if one is near.
      {{"--light-color", "oragne"}, "such as orange); did you mean orange?"},
      {{"--light-angel", "3"},
       "facetta: --light-angel: not an option of facetta render; did you mean --light-angle? "
       "(see facetta render --help)"},
      {{"--angle", "3"}, "--angle: not an option of facetta render; did you mean --light-angle?"},
      {{"--thread", "3"}, "did you mean --threads?"},
      {{"--light", "3"}, "--light: not an option of facetta render (see"},
      {{"--jsn"}, "did you mean --json?"},
      {{"--progress", "jsn"},
       "--progress jsn: not a progress format; use bar or json; did you mean json?"},
      {{"-d", "flaot"},
       "--data-format flaot: not a data type; use one of uint8, half, uint16, float, uint32, "
       "double; did you mean float?"},
      {{"--working-space", "lineer"},
       "not a working space; use srgb or linear; did you mean "
       "linear?"},
      // Habits that contradict each other.
      {{"-q", "-v"}, "facetta: -q: -v asks for a line per frame, -q for none; use one of the two"},
      {{"-n", "-y"}, "facetta: -n: -y asks to overwrite outputs, -n to leave them"},
      {{"--quiet=1"}, "facetta: --quiet: takes no value"},
      // The option parser's cases, in the tool's own words.
      {{"--light-angle"},
       "facetta: --light-angle: a value is missing; use -32767 to 32767 degrees"},
      {{"--threads"}, "facetta: --threads: a value is missing; use 0 (one per core) to 4096"},
      {{"--threads", "-1"},
       "facetta: --threads -1: not a thread count; use 0 (one per core) to 4096"},
      {{"--threads", "4097"}, "--threads 4097: not a thread count"},
      {{"--threads", "many"}, "--threads many: not a thread count"},
      {{"--threads", "2.5"}, "--threads 2.5: not a thread count"},
      {{"--glow", "1"},
       "facetta: --glow: not an option of facetta render (see facetta render --help)"},
      {{"third.png"},
       "facetta: third.png: one argument too many; facetta render takes one IN and one OUT"},
      {{"--frames", "1-3"}, "--frames 1-3: IN and OUT are files"},
      {{"--compression", "10"}, "--compression 10: not a compression level; use 0 (stored) to 9"},
      {{"--compression", "fast"}, "--compression fast: not a compression level"},
      {{"--compression", "zip:"}, "--compression zip:: not a compression level"},
      {{"--compression"}, "--compression: a value is missing; use 0 (stored) to 9"},
      // Keys: each refused with the key at fault.
      {{"--light-angle", "1=-60;120=40000"},
       "--light-angle 1=-60;120=40000: key 120=40000: outside the valid range -32767 to 32767 "
       "degrees"},
      {{"--edge-thickness", "1=0.2;5=0.6"},
       "--edge-thickness 1=0.2;5=0.6: key 5=0.6: outside the valid range 0 to 0.5"},
      {{"--light-intensity", "1=-0.5"}, "key 1=-0.5: outside the valid range 0 to 1"},
      {{"--light-color", "1=red;5=bluish"}, "key 5=bluish: not a colour (RRGGBB"},
      {{"--light-color", "1=red;5=256,0,0"}, "key 5=256,0,0: not a colour"},
      {{"--light-angle", "1=0;x=3"}, "key x=3: 'x' is not a frame number"},
      {{"--light-angle", "1.5=3"}, "key 1.5=3: '1.5' is not a frame number"},
      {{"--light-angle", "5*=3"},
       "key 5*=3: '*=' is not a kind of key; use '=' (linear), '|=' (hold) or '~=' (smooth)"},
      {{"--light-angle", "99999999999=3"}, "key 99999999999=3: '99999999999' is not a frame"},
      {{"--light-angle", "=3"}, "key =3: '' is not a frame number"},
      {{"--light-angle", "1=0;;5=1"}, "--light-angle 1=0;;5=1: key 2 of 3: empty"},
      {{"--light-angle", "1=0;"}, "key 2 of 2: empty"},
      {{"--light-angle", "1=0;20"}, "key 20: no '=' between its frame and its value"},
      {{"--light-angle", "1="}, "key 1=: not a number"},
      {{"--light-angle", "1=nan"}, "key 1=nan: not a number"},
      {{"--light-angle", "1=1=2"}, "key 1=1=2: not a number"},
      {{"--light-angle", "10=0;5=1"},
       "key 5=1: comes after frame 10; keys go in increasing frame order"},
      {{"--light-angle", "5=0;5|=1"}, "key 5|=1: frame 5 has a key already"},
      {{"--verbose=3"}, "facetta: --verbose: takes no value"},
      {{"--skip-existing=no"}, "facetta: --skip-existing: takes no value"},
  };
  for (const Case& c : cases) {
    // The row's arguments come after IN and OUT. That is why third.png counts as one argument too
    // many, and why an option that ends the row has no value to take.
    std::vector<std::string> arguments = {"render", "in.png", "out.png"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = RunTool(arguments, folder.path());
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.exitCode, 2);
    // One line exactly: no usage text, stack of messages or second complaint may follow the first.
    ASSERT_EQ(run.errLines().size(), 1u);
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // line begins with the tool's name.
    EXPECT_EQ(run.err.rfind("facetta: ", 0), 0u);
    EXPECT_NE(run.err.find(c.message), std::string::npos);
    // The input is still the sole entry: neither out.png nor a partly written file was left
    // behind.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.png"});
  }
  // Command lines used as they stand, for mistakes about the command itself or about options
  // placed before it. A near miss such as rendr gets a suggestion; draw, which is close to none of
  // the commands, gets just the list.
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } commands[] = {
      {{}, "facetta: a command is required: render, info, preview or help\n"},
      {{"rendr"},
       "facetta: rendr: not a command; did you mean render? (use render, info, preview or "
       "help)\n"},
      {{"draw"}, "facetta: draw: not a command; use render, info, preview or help\n"},
      {{"help", "rendr"},
       "facetta: help: rendr: not a command; did you mean render? (use render, info, preview "
       "or help)\n"},
      {{"help", "render", "info"},
       "facetta: info: one argument too many; facetta help takes one COMMAND\n"},
      {{"--thread=2", "render", "in.png", "out.png"},
       "facetta: --thread=2: not an option of facetta; did you mean --threads? (see facetta "
       "render --help)\n"},
      {{"render"}, "facetta: render: IN and OUT are missing (facetta render IN OUT [options])\n"},
      {{"render", "in.png"}, "facetta: in.png: OUT is missing (facetta render IN OUT [options])\n"},
      {{"info", "--threads", "2"},
       "facetta: --threads: not an option of facetta info (see facetta info --help)\n"},
      {{"--glow", "render", "in.png", "out.png"},
       "facetta: --glow: not an option of facetta (see facetta render --help)\n"},
      {{"--threads=2", "render", "in.png", "out.png"},
       "facetta: --threads=2: an option of facetta render; put it after render\n"},
      {{"info", "--json=x"}, "facetta: --json: takes no value\n"},
  };
  for (const auto& c : commands) {
    const ToolRun run = RunTool(c.arguments, folder.path());
    EXPECT_EQ(run.exitCode, 2) << c.line;
    // The whole of stderr is compared, closing newline included, so extra output fails here
    // without a separate count of lines.
    EXPECT_EQ(run.err, c.line);
  }
}

// Three renders that must come out alike. The one with a single thread and each option given once
// is the reference for the other two.
TEST(RenderOptions, ThreadsZeroIsOnePerCoreAndTheLastOfARepeatedOptionCounts) {
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(40, 30, 4));
  // The first string of a row is its output name, which lands right after in.png to take the place
  // of OUT; the rest are options. In the last row the earlier values, 10 degrees and 3 threads,
  // must give way to 90 and 0.
  const std::vector<std::vector<std::string>> runs = {
      {"one.png", "--light-angle", "90", "--threads", "1"},
      {"zero.png", "--light-angle", "90", "--threads", "0"},
      {"twice.png", "--light-angle", "10", "--light-angle", "90", "--threads", "3", "--threads",
       "0"},
  };
  for (const auto& extra : runs) {
    std::vector<std::string> arguments = {"render", "in.png"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ToolRun run = RunTool(arguments, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  // Files are compared byte for byte, which is stricter than comparing pixels: nothing written to
  // the file may depend on the thread count or on the output's name.
  EXPECT_EQ(FileBytes(folder / "zero.png"), FileBytes(folder / "one.png"));
  EXPECT_EQ(FileBytes(folder / "twice.png"), FileBytes(folder / "one.png"));
}

// Checks the defaults in three ways: omitted options against the reference render, the same values
// typed out, and a thickness one step away that must give a different file.
TEST(RenderOptions, OmittedOptionsTakeThePluginsDefaults) {
  ScratchFolder folder;
  // 60 rows of opaque box make a band of 60 times the thickness: 5.99945
  // pixels with the plug-in's default, 6.00037 with 0.1 written in its place.
  const Channels input = PatternChannels(121, 61, 4);
  WriteChannels(folder / "in.png", input);
  ASSERT_EQ(RunTool({"render", "in.png", "omitted.png"}, folder.path()).exitCode, 0);

  // The reference is rendered from the image in memory, so this compares pixels and not file
  // bytes.
  EXPECT_TRUE(ImageOf(ReadChannels(folder / "omitted.png"))
                  .SamePixels(RenderedWithDefaults(ImageOf(input))));

  // The defaults as --help shows them, typed back, are the defaults.
  ASSERT_EQ(
      RunTool({"render", "in.png", "typed.png", "--edge-thickness", "0.09999", "--light-angle",
               "-60", "--light-color", "#FFFFFF", "--light-intensity", "0.4"},
              folder.path())
          .exitCode,
      0);
  // 0.09999 is 6552.94 steps of 1/65536 and rounds to 6553, the default's own value, so the typed
  // run must give the same file as the one without options.
  EXPECT_EQ(FileBytes(folder / "typed.png"), FileBytes(folder / "omitted.png"));
  ASSERT_EQ(RunTool({"render", "in.png", "rounded.png", "--edge-thickness", "0.1"}, folder.path())
                .exitCode,
            0);
  // 0.1 rounds to 6554, a single step more, yet it takes the band past 6 pixels. This shows that
  // the image is sensitive enough for the equalities above to mean something.
  EXPECT_NE(FileBytes(folder / "rounded.png"), FileBytes(folder / "omitted.png"));
}

// A value that begins with a dash must be read as the option's value and not as another option,
// whether it is an argument of its own or joined with an equals sign.
TEST(RenderOptions, NegativeValuesWorkAsSeparateArguments) {
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(40, 30, 4));
  const std::vector<std::vector<std::string>> spellings = {
      {"--light-angle", "-450"}, {"--light-angle=-450"}, {"--light-angle", "270"}};
  std::vector<std::string> outputs;
  for (const auto& spelling : spellings) {
    std::vector<std::string> arguments = {"render", "in.png", "out.png"};
    arguments.insert(arguments.end(), spelling.begin(), spelling.end());
    const ToolRun run = RunTool(arguments, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // All the spellings render to the same out.png, each run overwriting the last, so the bytes
    // have to be read before the next run starts.
    outputs.push_back(FileBytes(folder / "out.png"));
  }
  // -450 and 270 degrees are one light; the default -60 is another.
  EXPECT_EQ(outputs[0], outputs[1]);
  // -450 plus two full turns of 360 is 270, so the angle is equal in effect although the stored
  // values differ.
  EXPECT_EQ(outputs[0], outputs[2]);
  ASSERT_EQ(RunTool({"render", "in.png", "default.png"}, folder.path()).exitCode, 0);
  // Without this, a tool that ignored the angle altogether would pass the two equalities above.
  EXPECT_NE(outputs[0], FileBytes(folder / "default.png"));
}

// Outputs that are there already: overwritten by default and with -y, as
// oiiotool does; with -n (as ffmpeg spells it) the run is refused before
// anything is written, except for what --skip-existing leaves; a dry run
// refuses alike.
TEST(RenderOptions, NoOverwriteRefusesARunWhoseOutputsExist) {
  // One run over frames 1 to 3, with the state of the output folder before it. The two lists
  // separate outputs that --skip-existing can leave alone from those it has to render again.
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::vector<int> framesThere;   // outputs rendered before, out.000N.png
    std::vector<int> framesBroken;  // outputs there but no image
    int exitCode;
    std::string message;  // part of the one line; empty: none
  };
  // With -n alone, any output that exists is enough for a refusal. With --skip-existing as well,
  // complete outputs no longer count against the run: having 1 and 2 complete passes and leaves
  // frame 3 to render, while a broken 3 is refused although 1 is complete.
  const Case cases[] = {
      {"overwritten by default", {}, {}, {2}, 0, ""},
      {"overwritten with -y", {"-y"}, {}, {2}, 0, ""},
      {"-n and nothing there", {"-n"}, {}, {}, 0, ""},
      {"-n and one there",
       {"-n"},
       {},
       {2},
       4,
       "facetta: out.0002.png: exists, and -n leaves outputs as they are: 1 of the 3 outputs "
       "exist (--skip-existing leaves complete ones); without -n they are overwritten"},
      {"-n in a dry run", {"-n", "--dry-run"}, {}, {3}, 4, "out.0003.png: exists"},
      {"-n leaves what --skip-existing leaves", {"-n", "--skip-existing"}, {1, 2}, {}, 0, ""},
      {"-n refuses what --skip-existing would render again",
       {"-n", "--skip-existing"},
       {1},
       {3},
       4,
       "out.0003.png: exists, and -n leaves outputs as they are: 1 of the 3 outputs exist and "
       "are not complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    for (int frame = 1; frame <= 3; ++frame) {
      WriteChannels(folder / FrameFileName("in", frame), PatternChannels(24, 16, 4, frame));
    }
    // These outputs are made by the tool itself with its default options, so that --skip-existing
    // finds complete images that match what the run under test would write.
    for (const int frame : c.framesThere) {
      ASSERT_EQ(RunTool({"render", FrameFileName("in", frame), FrameFileName("out", frame)},
                        folder.path())
                    .exitCode,
                0);
    }
    for (const int frame : c.framesBroken) {
      // The stream is a temporary, closed at the end of this statement, so the text is on disk
      // before the tool starts.
      std::ofstream(folder / FrameFileName("out", frame)) << "not an image";
    }
    // Taken after the set-up and before the run, so that it holds the inputs together with the
    // outputs placed there on purpose.
    const std::vector<std::string> before = folder.Entries();
    std::vector<std::string> arguments = {"render", "in.####.png", "out.####.png"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = RunTool(arguments, folder.path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode != 0) {
      ASSERT_EQ(run.errLines().size(), 1u) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(folder.Entries(), before);
      for (const int frame : c.framesBroken) {
        // The list of names would look the same if a file had been overwritten, so the contents
        // are checked too.
        EXPECT_EQ(FileBytes(folder / FrameFileName("out", frame)), "not an image");
      }
    } else if (std::find(c.arguments.begin(), c.arguments.end(), "--dry-run") ==
               c.arguments.end()) {
      // After a successful run all three outputs must hold the default render of their own input,
      // whether they were new, replaced a broken file or were skipped as complete.
      for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_TRUE(ImageOf(ReadChannels(folder / FrameFileName("out", frame)))
                        .SamePixels(RenderedWithDefaults(
                            ImageOf(ReadChannels(folder / FrameFileName("in", frame))))))
            << frame;
      }
    }
  }
}

// facetta help [COMMAND] prints what --help prints, whether or not the
// plug-in loads.
TEST(RenderOptions, HelpCommandIsTheHelpOfTheCommand) {
  ScratchFolder folder;
  // Two command lines whose stdout must be identical. The last pair names a plug-in that does not
  // exist, the same path on both sides, and help must still succeed.
  const struct {
    std::vector<std::string> help;
    std::vector<std::string> same;
  } cases[] = {
      {{"help"}, {"--help"}},
      {{"help", "render"}, {"render", "--help"}},
      {{"help", "info"}, {"info", "--help"}},
      {{"help", "preview"}, {"preview", "--help"}},
      {{"help", "render", "--plugin", "/no/such/Facetta.so"},
       {"render", "--help", "--plugin", "/no/such/Facetta.so"}},
  };
  for (const auto& c : cases) {
    const ToolRun help = RunTool(c.help, folder.path());
    const ToolRun same = RunTool(c.same, folder.path());
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.err, "");
    // Two empty outputs would equal each other, so the comparison below needs this check first.
    EXPECT_FALSE(help.out.empty());
    EXPECT_EQ(help.out, same.out) << c.help.back();
  }
}

}  // namespace
}  // namespace facetta::test
