// Draws the bundled sample frames: a logo on transparency, a shape with soft
// edges, an opaque frame and a fully transparent one. Usage: FOLDER.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "imageio/image_file.h"
#include "refhost/image.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;

struct Color {
  double red, green, blue, alpha;  // 0 to 1, straight
};

uint8_t Byte(double value) {
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// Every pixel from its centre; shapes are antialiased by their own coverage.
facetta::refhost::Image Draw(const std::function<Color(double x, double y)>& shade) {
  facetta::refhost::Image image(HostRect{0, 0, kWidth, kHeight});
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Color c = shade(x + 0.5, y + 0.5);
      image.at(x, y) = Pixel8{Byte(c.alpha), Byte(c.red), Byte(c.green), Byte(c.blue)};
    }
  }
  return image;
}

// Coverage of a pixel by a shape whose signed distance (negative inside) is d.
double Coverage(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

double RoundedBoxDistance(double x, double y, double cx, double cy, double halfWidth,
                          double halfHeight, double radius) {
  const double qx = std::abs(x - cx) - halfWidth + radius;
  const double qy = std::abs(y - cy) - halfHeight + radius;
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) -
         radius;
}

// A badge: a rounded plate with a ring cut out of it and a bar across.
Color Logo(double x, double y) {
  const double plate = Coverage(RoundedBoxDistance(x, y, 128, 96, 92, 64, 22));
  const double ring = Coverage(std::abs(std::hypot(x - 128, y - 96) - 38) - 9);
  const double bar = Coverage(RoundedBoxDistance(x, y, 128, 96, 70, 7, 3));
  const double t = y / kHeight;
  const Color plateColor{0.10 + 0.15 * t, 0.35 + 0.20 * t, 0.75 - 0.10 * t, 1};
  const Color barColor{0.98, 0.72, 0.18, 1};
  const auto mix = [&](double a, double b) { return a + (b - a) * bar; };
  return {mix(plateColor.red, barColor.red), mix(plateColor.green, barColor.green),
          mix(plateColor.blue, barColor.blue), plate * std::max(1.0 - ring, bar)};
}

// An ellipse that fades out over a band of pixels, so that many alpha levels
// meet the bevel.
Color SoftDisc(double x, double y) {
  constexpr double kFeather = 14;
  const double r = std::hypot((x - 128) / 96, (y - 96) / 72);
  const double t = std::clamp(0.5 - (r - 1) * 72 / kFeather, 0.0, 1.0);
  return {0.85, 0.25 + 0.5 * (y / kHeight), 0.35 + 0.4 * (x / kWidth), t * t * (3 - 2 * t)};
}

// A landscape that fills the frame: sky, hills and sun.
Color Opaque(double x, double y) {
  const double horizon = 120 + 14 * std::sin(x / 31) + 8 * std::sin(x / 13 + 1);
  const double sun = std::hypot(x - 190, y - 52) - 22;
  if (y > horizon) {
    const double t = (y - horizon) / (kHeight - horizon + 1);
    return {0.20 - 0.1 * t, 0.55 - 0.25 * t, 0.22, 1};
  }
  const double t = y / horizon;
  const double s = Coverage(sun);
  return {0.35 + 0.45 * t + s * 0.6, 0.55 + 0.30 * t + s * 0.3, 0.90 - 0.10 * t, 1};
}

// Nothing to see, but colour under zero alpha that a careless host would keep.
Color Transparent(double x, double y) { return {x / kWidth, y / kHeight, 0.5, 0}; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::pair<const char*, Color (*)(double, double)> samples[] = {
      {"logo.png", Logo},
      {"soft-edges.png", SoftDisc},
      {"opaque.png", Opaque},
      {"transparent.png", Transparent},
  };
  try {
    for (const auto& [name, shade] : samples) {
      facetta::imageio::WriteImageFile(Draw(shade), folder + "/" + name);
      std::printf("%s/%s\n", folder.c_str(), name);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
