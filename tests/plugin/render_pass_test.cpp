// CmdRenderFrame as the host sees it: which services it calls, in which
// order and with which arguments, its shortcuts, and the codes it returns.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/frame.h"
#include "tests/support/host_spy.h"
#include "tests/support/session.h"

namespace facetta::test {
namespace {

using Log = std::vector<std::string>;

// The first member is alpha, so this is a fully opaque pixel.
constexpr Pixel8 kOpaqueGrey{255, 128, 128, 128};
// Differs from the zeros of a clear and from the grey source, so a pixel still at 7 was written by
// neither the clear nor the shading.
constexpr Pixel8 kUntouched{7, 7, 7, 7};

// Whether every pixel is `pixel`: shows an output left alone, or one cleared.
bool AllPixels(const refhost::Image& image, Pixel8 pixel) {
  // Right and bottom are exclusive. An image without pixels gives true.
  for (int32_t y = image.extent().top; y < image.extent().bottom; ++y) {
    for (int32_t x = image.extent().left; x < image.extent().right; ++x) {
      if (!(image.at(x, y) == pixel)) return false;
    }
  }
  return true;
}

// A session with a spy that knows the frame's worlds by name.
struct RenderSession {
  RenderSession() : host(Plugin()) {
    // The session is started before the spy exists, so the log begins with the calls of the first
    // render. This is also why the spy sits behind a pointer: it can only be made in the
    // constructor's body.
    StartSession(host);
    spy = std::make_unique<HostSpy>(host);
  }
  int32_t Render(Frame& frame, refhost::Image& output) {
    // Named worlds appear in the log as "input" and "output". Unnamed pointers get numbers, and
    // the expected logs count on #1 to #3 being left for the others.
    spy->Name(&frame.input(), "input");
    spy->Name(&output.world(), "output");
    return RenderFrame(host, frame, output);
  }
  // Declared before the spy, which is built on it, so the host is destroyed last.
  refhost::EffectHost host;
  std::unique_ptr<HostSpy> spy;
};

TEST(RenderPass, ZeroThicknessIsTheHostsCopyAndNothingElse) {
  // Zero thickness is decided before the 16-bit range check: the row at 40000, -50000 is copied,
  // while a layer that far out is refused when it has to be shaded. Negative thickness takes the
  // same path, down to INT32_MIN.
  const struct {
    const char* label;
    Fixed thickness;
    HostRect extent;
    int32_t copyFails;  // 0: the host copies
  } rows[] = {
      {"zero", 0, {-2, -3, 10, 6}, 0},
      {"negative counts as zero", -1, {-2, -3, 10, 6}, 0},
      {"most negative", INT32_MIN, {-2, -3, 10, 6}, 0},
      {"beyond 16-bit coordinates", 0, {40000, -50000, 40012, -49991}, 0},
      {"the copy's code is the result", 0, {-2, -3, 10, 6}, 9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    RenderSession session;
    if (row.copyFails) session.spy->Fail("copyWorld", row.copyFails);
    const refhost::Image input = Noise(row.extent, 1, 2);
    refhost::Image output = Filled(row.extent, kUntouched);
    refhost::ParamValues values = kDefaultValues;
    values.edgeThickness = row.thickness;
    Frame frame(input, values);

    EXPECT_EQ(session.Render(frame, output), row.copyFails);
    // One entry is the whole log: no scan, no sine or cosine, no clear. The null arguments are
    // part of what is checked.
    EXPECT_EQ(session.spy->log(), (Log{"copyWorld(token, input, output, null, null) = " +
                                       std::to_string(row.copyFails)}));
    if (row.copyFails) {
      // A refused copy is not made up for by a clear or by shading, so the output keeps its 7s.
      EXPECT_TRUE(AllPixels(output, kUntouched));
    } else {
      EXPECT_TRUE(output.SamePixels(input));
    }
  }
}

TEST(RenderPass, ScanLightClearAndShadeInThatOrder) {
  // A Box names its last column and row, while a HostRect's right and bottom are exclusive. This
  // box covers 41 by 21 pixels: Around(box) is {0,0,41,21}, and Around(box, 2) adds two on each
  // side.
  const Box box{0, 0, 40, 20};
  const HostRect inputExtent = Around(box, 2);  // {-2,-2,43,23}
  // The scan reads the input over its full extent and has no output to write. #1 returns in the
  // shading call, while #2 gives way to #3 there.
  const std::string scan = "iteratePixels(in, 0, 0, null, {-2,-2,43,23}, #1, #2, input) = 0";
  const struct {
    const char* label;
    HostRect outputExtent;
    Log log;
  } rows[] = {
      {"output as large as the input",
       inputExtent,
       {scan, "sine(-30 deg)", "cosine(-30 deg)",
        "fillWorld(token, null, {-2,-2,43,23}, output) = 0",
        "iteratePixels(in, 0, 25, input, {-2,-2,43,23}, #1, #3, output) = 0"}},
      {"output exactly the opaque pixels still differs from the box",
       Around(box),
       {scan, "sine(-30 deg)", "cosine(-30 deg)", "fillWorld(token, null, {0,0,41,21}, output) = 0",
        "iteratePixels(in, 0, 21, input, {0,0,41,21}, #1, #3, output) = 0"}},
      {"output equal to the box fields is not cleared",
       {0, 0, 40, 20},
       {scan, "sine(-30 deg)", "cosine(-30 deg)",
        "iteratePixels(in, 0, 20, input, {0,0,40,20}, #1, #3, output) = 0"}},
      {"output away from the input",
       {100, -50, 104, -47},
       {scan, "sine(-30 deg)", "cosine(-30 deg)",
        "fillWorld(token, null, {100,-50,104,-47}, output) = 0",
        "iteratePixels(in, 0, 3, input, {100,-50,104,-47}, #1, #3, output) = 0"}},
  };
  // The third argument of the shading call is the output's height: 23 - -2 = 25, 21, 20, and -47 -
  // -50 = 3. The clear is skipped only when the output's four numbers equal the box's own fields.
  // {0,0,41,21}, which fits the opaque pixels exactly, is therefore still cleared, and {0,0,40,20}
  // is not.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    RenderSession session;
    refhost::Image input(inputExtent);
    // The ring of two pixels around the box stays transparent, so the scan has to find a box
    // smaller than the input.
    Paint(input, Around(box), kOpaqueGrey);
    refhost::Image output = Filled(row.outputExtent, kUntouched);
    Frame frame(input, kDefaultValues);

    EXPECT_EQ(session.Render(frame, output), 0);
    // The order matters as much as the calls: the clear must precede the shading, or it would wipe
    // out what was shaded.
    EXPECT_EQ(session.spy->log(), row.log);
  }
}

// A box is empty when its first and last column, or its first and last row, are the same. Opaque
// pixels at (3,0) and (3,5) give a width of 3 - 3 = 0, so the output is cleared and nothing more
// is asked of the host, not even the sine.
TEST(RenderPass, EmptyBoxesAndFailingServices) {
  const HostRect extent{0, 0, 8, 6};
  const std::string scan = "iteratePixels(in, 0, 0, null, {0,0,8,6}, #1, #2, input)";
  const std::string clear = "fillWorld(token, null, {0,0,8,6}, output)";
  const std::string shade = "iteratePixels(in, 0, 6, input, {0,0,8,6}, #1, #3, output)";
  const Pixel8 kCleared{0, 0, 0, 0};
  const struct {
    const char* label;
    std::vector<std::pair<int32_t, int32_t>> opaque;
    const char* failing;  // service
    // Counted per service. For iteratePixels, call 1 is the scan and call 2 the shading.
    int call;
    int32_t code;
    Log log;
    // Shows how far the render got: 7s if it ended before the clear or the clear was refused,
    // zeros if the clear went through.
    Pixel8 outputAfter;
  } rows[] = {
      {"no opaque pixel", {}, "", 0, 0, {scan + " = 0", clear + " = 0"}, kCleared},
      {"one column", {{3, 0}, {3, 5}}, "", 0, 0, {scan + " = 0", clear + " = 0"}, kCleared},
      {"one row", {{0, 2}, {7, 2}}, "", 0, 0, {scan + " = 0", clear + " = 0"}, kCleared},
      {"one pixel", {{4, 4}}, "", 0, 0, {scan + " = 0", clear + " = 0"}, kCleared},
      {"empty box, the clear's code is the result",
       {},
       "fillWorld",
       1,
       9,
       {scan + " = 0", clear + " = 9"},
       kUntouched},
      {"the scan fails", {{1, 1}, {6, 4}}, "iteratePixels", 1, 9, {scan + " = 9"}, kUntouched},
      {"the output clear fails",
       {{1, 1}, {6, 4}},
       "fillWorld",
       1,
       9,
       {scan + " = 0", "sine(-30 deg)", "cosine(-30 deg)", clear + " = 9"},
       kUntouched},
      {"the shading fails",
       {{1, 1}, {6, 4}},
       "iteratePixels",
       2,
       -2,
       {scan + " = 0", "sine(-30 deg)", "cosine(-30 deg)", clear + " = 0", shade + " = -2"},
       kCleared},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    RenderSession session;
    if (*row.failing) session.spy->Fail(row.failing, row.code, row.call);
    refhost::Image input(extent);
    // Two opposite corners are enough to span a box: (1,1) and (6,4) give a width of 5 and a
    // height of 3, which is not empty, so the failing rows reach the light and the shading.
    for (const auto& [x, y] : row.opaque) input.at(x, y) = kOpaqueGrey;
    refhost::Image output = Filled(extent, kUntouched);
    Frame frame(input, kDefaultValues);

    EXPECT_EQ(session.Render(frame, output), row.code);
    EXPECT_EQ(session.spy->log(), row.log);
    EXPECT_TRUE(AllPixels(output, row.outputAfter));
  }
}

// There are two checks. The extents of both layers are tested before any service is called, which
// leaves the log empty. The box's size is known only after the scan, so there the log holds that
// one call.
TEST(RenderPass, LayersBeyondSixteenBitsAreRefusedBeforeTheOutputIsTouched) {
  const HostRect smallOutput{0, 0, 4, 4};
  const struct {
    const char* label;
    HostRect input;
    // Both pixels are set opaque. In the rows about box size they lie in opposite corners: -16384
    // to 16384 is 32768 wide and refused, -16384 to 16383 is 32767 and rendered.
    std::pair<int32_t, int32_t> firstOpaque, lastOpaque;
    HostRect output;
    int32_t result;
    Log log;
  } rows[] = {
      {"input left below -32768",
       {-32769, 0, -32760, 2},
       {-32769, 0},
       {-32761, 1},
       smallOutput,
       ErrLayerOutOfRange,
       {}},
      {"input right above 32767",
       {32760, 0, 32768, 2},
       {32760, 0},
       {32767, 1},
       smallOutput,
       ErrLayerOutOfRange,
       {}},
      {"input top below -32768",
       {0, -40000, 4, -39998},
       {0, -40000},
       {3, -39999},
       smallOutput,
       ErrLayerOutOfRange,
       {}},
      {"output left below -32768",
       {0, 0, 4, 4},
       {0, 0},
       {3, 3},
       {-32769, 0, -32767, 2},
       ErrLayerOutOfRange,
       {}},
      {"output bottom above 32767",
       {0, 0, 4, 4},
       {0, 0},
       {3, 3},
       {0, 32767, 4, 32769},
       ErrLayerOutOfRange,
       {}},
      {"opaque box 32768 wide",
       {-16384, 0, 16385, 2},
       {-16384, 0},
       {16384, 1},
       smallOutput,
       ErrLayerOutOfRange,
       {"iteratePixels(in, 0, 0, null, {-16384,0,16385,2}, #1, #2, input) = 0"}},
      {"opaque box 32768 tall",
       {0, -16384, 2, 16385},
       {0, -16384},
       {1, 16384},
       smallOutput,
       ErrLayerOutOfRange,
       {"iteratePixels(in, 0, 0, null, {0,-16384,2,16385}, #1, #2, input) = 0"}},
      {"opaque box 32767 wide is rendered",
       {-16384, 0, 16384, 2},
       {-16384, 0},
       {16383, 1},
       smallOutput,
       0,
       {"iteratePixels(in, 0, 0, null, {-16384,0,16384,2}, #1, #2, input) = 0", "sine(-30 deg)",
        "cosine(-30 deg)", "fillWorld(token, null, {0,0,4,4}, output) = 0",
        "iteratePixels(in, 0, 4, input, {0,0,4,4}, #1, #3, output) = 0"}},
      {"extents spanning the whole 16-bit range are rendered",
       {-32768, 0, 32767, 2},
       {-32768, 0},
       {-32760, 1},
       {-32768, 0, 32767, 1},
       0,
       {"iteratePixels(in, 0, 0, null, {-32768,0,32767,2}, #1, #2, input) = 0", "sine(-30 deg)",
        "cosine(-30 deg)", "fillWorld(token, null, {-32768,0,32767,1}, output) = 0",
        "iteratePixels(in, 0, 1, input, {-32768,0,32767,1}, #1, #3, output) = 0"}},
  };
  // The last row shows that the limit on size applies to the box, not the layer: its extents are
  // 65535 wide, but the box runs only from -32768 to -32760. It also shows 32767 to be an accepted
  // right edge, where 32768 is refused.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    RenderSession session;
    refhost::Image input(row.input);
    input.at(row.firstOpaque.first, row.firstOpaque.second) = kOpaqueGrey;
    input.at(row.lastOpaque.first, row.lastOpaque.second) = kOpaqueGrey;
    refhost::Image output = Filled(row.output, kUntouched);
    Frame frame(input, kDefaultValues);

    EXPECT_EQ(session.Render(frame, output), row.result);
    EXPECT_EQ(session.spy->log(), row.log);
    // Whichever check refuses, the output must keep its 7s: the size check too comes before the
    // clear.
    if (row.result != 0) {
      EXPECT_TRUE(AllPixels(output, kUntouched));
    }
  }
}

TEST(RenderPass, NeedsNoGlobalBlock) {
  const Box box{0, 0, 20, 10};
  refhost::Image input(Around(box, 2));
  Paint(input, Around(box), kOpaqueGrey);

  refhost::EffectHost initialised(Plugin());
  StartSession(initialised);
  refhost::Image expected(input.extent());
  // An ASSERT, since without a sound reference the comparison below would mean nothing.
  ASSERT_EQ(initialised.Render(input, expected, kDefaultValues), 0);

  // This host gets no StartSession, so the render must do without whatever that call sets up.
  refhost::EffectHost fresh(Plugin());
  refhost::Image output(input.extent());
  EXPECT_EQ(fresh.Render(input, output, kDefaultValues), 0);
  EXPECT_TRUE(output.SamePixels(expected));
}

TEST(RenderPass, ValuesOutsideTheirRangesRenderAsTheNearestBound) {
  // Dark source, half light: brighter or darker lights than the bounds
  // would show in every band.
  const Box box{0, 0, 40, 20};
  refhost::Image input(Around(box, 2));
  Paint(input, Around(box), {255, 64, 64, 64});
  const Pixel8 halfLight{255, 128, 128, 128};
  const struct {
    const char* label;
    // Thickness, angle, colour, intensity. The numbers are 16.16 fixed point: 0x8000 is 0.5,
    // 0x10000 is 1.0 and 0x1999 just under 0.1. An intensity of 0x20000, or 2.0, must therefore
    // render as 1.0 does.
    refhost::ParamValues given, bound;
  } rows[] = {
      {"thickness above 0.5", {INT32_MAX, 0, halfLight, 0x10000}, {0x8000, 0, halfLight, 0x10000}},
      {"intensity above 1.0", {0x1999, 0, halfLight, 0x20000}, {0x1999, 0, halfLight, 0x10000}},
      {"largest intensity", {0x1999, 0, halfLight, INT32_MAX}, {0x1999, 0, halfLight, 0x10000}},
      {"negative intensity", {0x1999, 0, halfLight, -1}, {0x1999, 0, halfLight, 0}},
      {"most negative intensity", {0x1999, 0, halfLight, INT32_MIN}, {0x1999, 0, halfLight, 0}},
  };
  refhost::EffectHost host(Plugin());
  StartSession(host);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    refhost::Image expected(input.extent());
    ASSERT_EQ(host.Render(input, expected, row.bound), 0);
    refhost::Image output(input.extent());
    // The value out of range is accepted with code 0, not refused. The lower bound of thickness is
    // covered by the zero thickness test, where it leads to a copy.
    EXPECT_EQ(host.Render(input, output, row.given), 0);
    EXPECT_TRUE(output.SamePixels(expected));
  }
}

}  // namespace
}  // namespace facetta::test
