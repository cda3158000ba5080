// Lays images out on one sheet, each over a checkerboard so that its alpha
// shows, a row at a time. Usage: OUT.png COLUMNS IMAGE...
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "refhost/image.h"
#include "tool/image_file.h"

namespace {

constexpr int kGap = 8;
constexpr int kChecker = 8;
constexpr uint8_t kBackground = 48;

// `over` blended onto an opaque `under`, straight alpha.
uint8_t Blend(uint8_t over, uint8_t under, uint8_t alpha) {
  return static_cast<uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

void PlaceOverChecker(const refhost::Image& image, int left, int top, refhost::Image& sheet) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const uint8_t check = ((x / kChecker + y / kChecker) % 2) ? 200 : 150;
      const Pixel8& p = image.at(x, y);
      sheet.at(left + x, top + y) =
          Pixel8{255, Blend(p.red, check, p.alpha), Blend(p.green, check, p.alpha),
                 Blend(p.blue, check, p.alpha)};
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int columns = argc > 2 ? std::atoi(argv[2]) : 0;
  if (argc < 4 || columns < 1) {
    std::fprintf(stderr, "usage: %s OUT.png COLUMNS IMAGE...\n", argv[0]);
    return 2;
  }
  try {
    std::vector<refhost::Image> images;
    int cellWidth = 0;
    int cellHeight = 0;
    for (int i = 3; i < argc; ++i) {
      images.push_back(facetta_tool::ReadImageFile(argv[i]));
      cellWidth = std::max(cellWidth, images.back().width());
      cellHeight = std::max(cellHeight, images.back().height());
    }
    const int count = static_cast<int>(images.size());
    const int rows = (count + columns - 1) / columns;
    refhost::Image sheet(
        HostRect{0, 0, kGap + columns * (cellWidth + kGap), kGap + rows * (cellHeight + kGap)});
    for (int y = 0; y < sheet.height(); ++y) {
      for (int x = 0; x < sheet.width(); ++x) {
        sheet.at(x, y) = Pixel8{255, kBackground, kBackground, kBackground};
      }
    }
    for (int i = 0; i < count; ++i) {
      PlaceOverChecker(images[static_cast<std::size_t>(i)],
                       kGap + (i % columns) * (cellWidth + kGap),
                       kGap + (i / columns) * (cellHeight + kGap), sheet);
    }
    facetta_tool::WriteImageFile(sheet, argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
