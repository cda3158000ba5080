// The render of one frame: a bounds scan and a shading pass, both driven by
// the host's pixel iteration, with the per-frame arithmetic done once in
// between.
#include "render/render_pass.h"

#include <algorithm>
#include <cmath>

#include "render/bevel_shading.h"
#include "render/bounds_scan.h"
#include "render/fixed_point.h"

namespace facetta {

namespace {

constexpr int64_t kDegrees180 = 0xB40000;
constexpr int64_t kDegrees270 = 0x10E0000;
constexpr int64_t kDegrees360 = 0x1680000;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// The box lives in 16-bit fields. Layers beyond that range are refused before
// the output is touched, rather than shaded with wrapped coordinates.
bool ExtentFits16(const HostRect& r) {
  return Fits16(r.left) && Fits16(r.top) && Fits16(r.right) && Fits16(r.bottom);
}

// The working angle 270° - A, brought into (-180°, 180°]. Reduced in 64 bits
// so that every Fixed angle has one, where stepping by 360° in 32 bits would
// overflow for angles of -32498° and below.
int64_t WorkingAngle(Fixed lightAngle) {
  const int64_t r = kDegrees270 - lightAngle;
  int64_t m = (kDegrees180 - r) % kDegrees360;
  if (m < 0) m += kDegrees360;
  return kDegrees180 - m;
}

// Rounded half away from zero. A host's sine is trusted only within [-1, 1].
Fixed ToFixedRounded(double v) {
  v = std::isnan(v) ? 0.0 : std::clamp(v, -1.0, 1.0);
  const double scaled = v * 65536.0;
  return static_cast<Fixed>(v >= 0 ? scaled + 0.5 : scaled - 0.5);
}

void SetLights(HostInRecord* in, Fixed lightAngle, Fixed intensity, BevelContext& c) {
  const double degrees = static_cast<double>(WorkingAngle(lightAngle)) * (1.0 / 65536.0);
  const double radians = degrees * kRadiansPerDegree;
  const int64_t s = ToFixedRounded(in->utilities->sine(radians));
  const int64_t co = ToFixedRounded(in->utilities->cosine(radians));
  // Exact products: at intensity 1.0 they need 33 bits.
  c.faceLight[FaceTop] = static_cast<Fixed>((-s * intensity) / 65536);
  c.faceLight[FaceLeft] = static_cast<Fixed>((co * intensity) / 65536);
  c.faceLight[FaceBottom] = static_cast<Fixed>((s * intensity) / 65536);
  c.faceLight[FaceRight] = static_cast<Fixed>((-co * intensity) / 65536);
}

// The box of the input's opaque pixels into the context, from one pass of
// the host's iteration.
int32_t ScanBox(HostInRecord* in, WorldRecord* input, BevelContext& c) {
  SeedBoundsScan(c.scan, input->extent);
  // The input is handed as the destination world, with no source: the scan
  // reads each pixel's alpha there and writes nothing.
  if (int32_t err = in->utilities->iteratePixels(in, 0, 0, nullptr, &input->extent, &c,
                                                 ScanOpaqueBounds, input)) {
    return err;
  }
  const OpaqueBox box = ScannedBox(c.scan);
  c.top = box.top;
  c.left = box.left;
  c.bottom = box.bottom;
  c.right = box.right;
  return 0;
}

bool ExtentIsBox(const HostRect& extent, const BevelContext& c) {
  return extent.left == c.left && extent.top == c.top && extent.right == c.right &&
         extent.bottom == c.bottom;
}

}  // namespace

int32_t RenderBevel(HostInRecord* in, WorldRecord* input, WorldRecord* output,
                    const BevelSettings& settings) {
  const HostUtilityTable& host = *in->utilities;
  if (settings.edgeThickness == 0) {
    return host.copyWorld(in->effectToken, input, output, nullptr, nullptr);
  }

  if (!ExtentFits16(input->extent) || !ExtentFits16(output->extent)) return ErrLayerOutOfRange;

  BevelContext c{};
  if (int32_t err = ScanBox(in, input, c)) return err;
  // An extent inside out holds no pixels, though its inverted seed is a box.
  const bool noPixels =
      input->extent.right <= input->extent.left || input->extent.bottom <= input->extent.top;
  if (noPixels || c.right <= c.left || c.bottom <= c.top) {
    return host.fillWorld(in->effectToken, nullptr, &output->extent, output);
  }
  if (!Fits16(int32_t{c.right} - c.left) || !Fits16(int32_t{c.bottom} - c.top)) {
    return ErrLayerOutOfRange;
  }

  c.lightColor = settings.lightColor;
  SetLights(in, settings.lightAngle, settings.lightIntensity, c);
  c.boxWidth = static_cast<int16_t>(c.right - c.left);
  c.boxHeight = static_cast<int16_t>(c.bottom - c.top);
  const int64_t side = c.boxWidth < c.boxHeight ? c.boxWidth : c.boxHeight;
  // Exact: at most 32767 * 0x8000, well inside a Fixed.
  c.bevelWidth = static_cast<Fixed>(side * settings.edgeThickness);
  PrepareShading(c, output->extent);

  if (!ExtentIsBox(output->extent, c)) {
    if (int32_t err = host.fillWorld(in->effectToken, nullptr, &output->extent, output)) {
      return err;
    }
  }
  // The shading pass's end count is the output's number of rows.
  const int32_t rows = output->extent.bottom - output->extent.top;
  return host.iteratePixels(in, 0, rows, input, &output->extent, &c, ShadeBevelPixel, output);
}

}  // namespace facetta
