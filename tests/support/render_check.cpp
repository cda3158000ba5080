/*
 * Renders a case through three hosts and checks each result against an outcome worked out without
 * the plug-in. Expected picks the outcome from the values, the extents and the opaque pixels;
 * Check then has the model rendered if the case is to be shaded, runs the hosts in turn, and lets
 * FirstWrongPixel compare the output pixel by pixel. Failures add up in one string, so a broken
 * check doesn't hide the later ones. The hosts and the visit order belong to the checker and are
 * used again for every case, so one checker takes one case at a time.
 */
#include "tests/support/render_check.h"

#include <algorithm>
#include <cstring>

#include "tests/support/bevel_model.h"
#include "tests/support/guarded_image.h"

namespace facetta::test {

namespace {

// What the output holds before a render, so that an untouched pixel shows.
constexpr Pixel8 kUnrendered{0x5B, 0xC4, 0x2D, 0x96};

bool Fits16(int64_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

// The right and bottom sides lie one past the last pixel and must fit too: an extent that ends at
// 32768 does not, though its last column is 32767.
bool Fits16(const HostRect& r) {
  return Fits16(r.left) && Fits16(r.top) && Fits16(r.right) && Fits16(r.bottom);
}

// Only kRefused goes with an error code; the other three expect ErrNone.
enum class Outcome { kCopied, kCleared, kShaded, kRefused };

const char* NameOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kCopied:
      return "copied";
    case Outcome::kCleared:
      return "cleared";
    case Outcome::kShaded:
      return "shaded";
    default:
      return "refused";
  }
}

// The box's right and bottom are the last opaque column and row themselves, not one past them as
// in a HostRect.
struct Expectation {
  Outcome outcome;
  OpaqueBox box;  // when shaded
};

// What the render must come to, from the values and the opaque pixels alone.
Expectation Expected(const RenderCase& c) {
  // Comes before the range checks, so a thickness of zero, or a negative one clamped to zero,
  // means a copy even where the extents do not fit 16 bits.
  if (std::clamp(c.values.edgeThickness, 0, kMaxEdgeThickness) == 0) return {Outcome::kCopied, {}};
  if (!Fits16(c.inputExtent) || !Fits16(c.outputExtent)) return {Outcome::kRefused, {}};
  const int64_t width = SpanOf(c.inputExtent.left, c.inputExtent.right);
  int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
  for (std::size_t i = 0; i < c.inputPixels.size(); ++i) {
    if (c.inputPixels[i].alpha == 0) continue;
    // With a left side of 10 and a width of 4, pixel 6 lies at x = 10 + 2 and one row below the
    // top. Without pixels the loop never divides by the width.
    const int64_t x = c.inputExtent.left + static_cast<int64_t>(i) % width;
    const int64_t y = c.inputExtent.top + static_cast<int64_t>(i) / width;
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
  // A single opaque pixel, row or column has no area between its first and last position. Without
  // any opaque pixel the limits keep their starting values and end here too, before the
  // subtraction below could overflow.
  if (right <= left || bottom <= top) return {Outcome::kCleared, {}};
  // Sides that fit can still be too far apart: from -20000 to 20000 is 40000, above 32767.
  if (!Fits16(right - left) || !Fits16(bottom - top)) return {Outcome::kRefused, {}};
  return {Outcome::kShaded,
          {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
           static_cast<int16_t>(bottom)}};
}

// Outside its extent the input counts as zero pixels, so a copy must be zero there.
Pixel8 InputAt(const refhost::Image& input, int32_t x, int32_t y) {
  const HostRect& e = input.extent();
  return x >= e.left && x < e.right && y >= e.top && y < e.bottom ? input.at(x, y) : Pixel8{};
}

// Compares colour even where alpha is 0.
bool Same(const Pixel8& a, const Pixel8& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Text(const Pixel8& p) {
  return "(" + std::to_string(p.alpha) + ", " + std::to_string(p.red) + ", " +
         std::to_string(p.green) + ", " + std::to_string(p.blue) + ")";
}

// The first pixel of the output that breaks the outcome's rule, as text; a
// shaded pixel keeps its source's alpha and is what the model makes of it.
std::string FirstWrongPixel(Outcome outcome, const refhost::Image& input,
                            const refhost::Image& output, const refhost::Image& model) {
  const HostRect& e = output.extent();
  for (int64_t y = e.top; y < SpanOf(e.top, e.bottom) + e.top; ++y) {
    for (int64_t x = e.left; x < SpanOf(e.left, e.right) + e.left; ++x) {
      const Pixel8 got = output.at(static_cast<int32_t>(x), static_cast<int32_t>(y));
      const Pixel8 source = InputAt(input, static_cast<int32_t>(x), static_cast<int32_t>(y));
      bool right = true;
      switch (outcome) {
        case Outcome::kCopied:
          right = Same(got, source);
          break;
        case Outcome::kCleared:
          right = Same(got, Pixel8{});
          break;
        case Outcome::kShaded:
          // Alpha is held against the source as well, so that a model with the wrong alpha cannot
          // vouch for a render with the same mistake.
          right = got.alpha == source.alpha &&
                  Same(got, model.at(static_cast<int32_t>(x), static_cast<int32_t>(y)));
          break;
        case Outcome::kRefused:
          right = Same(got, kUnrendered);
          break;
      }
      if (!right) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + Text(got) +
               " from " + Text(source);
      }
    }
  }
  return "";
}

}  // namespace

RenderChecker::RenderChecker(const refhost::PluginLibrary& plugin, int threads)
    : pool_(threads),
      single_(plugin),
      pooled_(plugin, refhost::HostOptions{&pool_, {}, true}),
      scrambled_(plugin) {
  // The host keeps the address of order_, not a copy, so Check can change the order between
  // renders by assigning to it.
  ScrambleVisits(scrambled_, &order_);
  for (refhost::EffectHost* host : {&single_, &pooled_, &scrambled_}) host->Start();
}

std::string RenderChecker::Check(const RenderCase& c) {
  refhost::Image input = GuardedImage(c.inputExtent, Pixel8{});
  const int64_t width = SpanOf(c.inputExtent.left, c.inputExtent.right);
  for (std::size_t i = 0; i < c.inputPixels.size(); ++i) {
    input.at(static_cast<int32_t>(c.inputExtent.left + static_cast<int64_t>(i) % width),
             static_cast<int32_t>(c.inputExtent.top + static_cast<int64_t>(i) / width)) =
        c.inputPixels[i];
  }
  const refhost::Image inputBefore = input;
  const auto [outcome, box] = Expected(c);
  const refhost::Image model = outcome == Outcome::kShaded
                                   ? ModelRender(input, c.outputExtent, box, c.values)
                                   : refhost::Image();
  const int32_t expectedResult = outcome == Outcome::kRefused ? ErrLayerOutOfRange : ErrNone;
  // The seed also sets the number of threads, from 1 to 3: a seed of 5 gives 1 + 5 % 3 = 3.
  order_ = {c.visitSeed, 1 + static_cast<int>(c.visitSeed % 3)};

  std::string failures;
  refhost::Image first;
  // The one-thread host must stay first, since its output is what the other two are compared with.
  const struct {
    const char* name;
    refhost::EffectHost* host;
  } hosts[] = {{"one thread", &single_}, {"pool", &pooled_}, {"shuffled visits", &scrambled_}};
  for (const auto& entry : hosts) {
    refhost::EffectHost* host = entry.host;
    const auto fail = [&failures, &entry](const std::string& what) {
      failures += std::string(entry.name) + ": " + what + "\n";
    };
    refhost::Image output = GuardedImage(c.outputExtent, kUnrendered);
    const int32_t result = host->Render(input, output, c.values);
    if (result != expectedResult) {
      fail("result " + std::to_string(result) + ", not " + std::to_string(expectedResult));
    }
    if (!GuardsIntact(output)) fail("wrote past the end of an output row");
    // The input is put back after a change, so that the next host starts from the same pixels and
    // is not blamed for it.
    if (!GuardsIntact(input) || !input.SamePixels(inputBefore)) {
      fail("changed the input");
      input = inputBefore;
    }
    if (const std::string wrong = FirstWrongPixel(outcome, input, output, model); !wrong.empty()) {
      fail(std::string("expected ") + NameOf(outcome) + ", but " + wrong);
    }
    if (host == &single_) {
      first = output;
    } else if (!output.SamePixels(first)) {
      fail("differs from the one-thread render");
    }
  }
  return failures;
}

}  // namespace facetta::test
