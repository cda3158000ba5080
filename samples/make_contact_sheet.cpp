// Lays images out on one labelled sheet, each over a checkerboard so that its
// alpha shows: a label above every column, one left of every row.
// Usage: OUT.png --column LABEL... (--row LABEL IMAGE...)...
// with as many images in each row as there are columns.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageio/image_file.h"
#include "refhost/image.h"

namespace {

constexpr int kGap = 8;
constexpr int kChecker = 8;
constexpr uint8_t kBackground = 48;
constexpr uint8_t kLabelGrey = 230;
constexpr int kFontSize = 16;
// The label font, found when the build was configured.
constexpr char kFont[] = FACETTA_LABEL_FONT;

struct Row {
  std::string label;
  std::vector<std::string> images;
};

struct Sheet {
  std::string output;
  std::vector<std::string> columns;
  std::vector<Row> rows;
};

// The first word is taken as the output path as it is. After it a flag takes the next word as its
// label, whatever that looks like, and any other word is an image of the latest row.
Sheet ReadArguments(int argc, char** argv) {
  if (argc < 2) throw std::invalid_argument("no OUT.png given");
  Sheet sheet{argv[1], {}, {}};
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    // Checked before either ++i below, which at the last word would reach argv[argc], a null
    // pointer no string can be made from.
    if ((word == "--column" || word == "--row") && i + 1 == argc) {
      throw std::invalid_argument(word + " needs a label");
    }
    if (word == "--column") {
      sheet.columns.push_back(argv[++i]);
    } else if (word == "--row") {
      sheet.rows.push_back({argv[++i], {}});
    } else if (sheet.rows.empty()) {
      throw std::invalid_argument(word + ": an image before the first --row");
    } else {
      sheet.rows.back().images.push_back(word);
    }
  }
  if (sheet.columns.empty() || sheet.rows.empty()) {
    throw std::invalid_argument("at least one --column and one --row are needed");
  }
  // After this check main can index a row's images by any column number without going out of
  // range.
  for (const Row& row : sheet.rows) {
    if (row.images.size() != sheet.columns.size()) {
      throw std::invalid_argument("row " + row.label + ": " + std::to_string(row.images.size()) +
                                  " images for " + std::to_string(sheet.columns.size()) +
                                  " columns");
    }
  }
  return sheet;
}

// `over` blended onto an opaque `under`, straight alpha.
uint8_t Blend(uint8_t over, uint8_t under, uint8_t alpha) {
  // Adding 127 rounds to the nearest value: 255 over 150 at alpha 128 gives (32640 + 19050 + 127)
  // / 255 = 203. Alpha 0 returns `under` and 255 returns `over` exactly.
  return static_cast<uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

// The caller must leave room for the whole image at (left, top), as nothing is clipped here. The
// sheet's pixels under it are replaced, not blended with, and become opaque.
void PlaceOverChecker(const facetta::refhost::Image& image, int left, int top,
                      facetta::refhost::Image& sheet) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Squares count from the image's own corner, so each image starts with a dark one: (9, 3)
      // falls in square 1 + 0, odd and light, (9, 9) in 1 + 1, even and dark.
      const uint8_t check = ((x / kChecker + y / kChecker) % 2) ? 200 : 150;
      const Pixel8& p = image.at(x, y);
      sheet.at(left + x, top + y) =
          Pixel8{255, Blend(p.red, check, p.alpha), Blend(p.green, check, p.alpha),
                 Blend(p.blue, check, p.alpha)};
    }
  }
}

int TextWidth(const std::string& text) {
  const OIIO::ROI size = OIIO::ImageBufAlgo::text_size(text, kFontSize, kFont);
  if (!size.defined()) throw std::runtime_error(std::string(kFont) + ": cannot draw text with it");
  return size.width();
}

// Each label drawn as coverage into one grey channel of the sheet's size, then
// laid onto the sheet in light grey.
class Labels {
 public:
  Labels(int width, int height)
      : coverage_(OIIO::ImageSpec(width, height, 1, OIIO::TypeDesc::FLOAT)) {
    OIIO::ImageBufAlgo::zero(coverage_);
  }

  // alignX says which part of the text x marks, its left end or its middle; y is the middle of its
  // height.
  void Draw(const std::string& text, int x, int y, OIIO::ImageBufAlgo::TextAlignX alignX) {
    const float white[] = {1.0f};
    if (!OIIO::ImageBufAlgo::render_text(coverage_, x, y, text, kFontSize, kFont, white, alignX,
                                         OIIO::ImageBufAlgo::TextAlignY::Center)) {
      throw std::runtime_error(text + ": " + coverage_.geterror());
    }
  }

  void LayOnto(facetta::refhost::Image& sheet) const {
    for (int y = 0; y < sheet.height(); ++y) {
      for (int x = 0; x < sheet.width(); ++x) {
        // Held to 0..1 because converting a float beyond a byte's range is undefined; adding 0.5
        // below rounds, so half coverage gives 128.
        const float covered = std::clamp(coverage_.getchannel(x, y, 0, 0), 0.0f, 1.0f);
        const auto alpha = static_cast<uint8_t>(covered * 255.0f + 0.5f);
        Pixel8& p = sheet.at(x, y);
        p = Pixel8{255, Blend(kLabelGrey, p.red, alpha), Blend(kLabelGrey, p.green, alpha),
                   Blend(kLabelGrey, p.blue, alpha)};
      }
    }
  }

 private:
  OIIO::ImageBuf coverage_;
};

}  // namespace

int main(int argc, char** argv) {
  try {
    const Sheet layout = ReadArguments(argc, argv);
    std::vector<std::vector<facetta::refhost::Image>> images;
    // One cell size for the whole sheet, the largest width and the largest height met, which may
    // come from different images. Smaller images sit in the top left corner of their cell.
    int cellWidth = 0;
    int cellHeight = 0;
    for (const Row& row : layout.rows) {
      images.emplace_back();
      for (const std::string& path : row.images) {
        images.back().push_back(facetta::imageio::ReadImageFile(path));
        cellWidth = std::max(cellWidth, images.back().back().width());
        cellHeight = std::max(cellHeight, images.back().back().height());
      }
    }
    int labelWidth = 0;
    for (const Row& row : layout.rows) labelWidth = std::max(labelWidth, TextWidth(row.label));
    const int labelHeight = 2 * kFontSize;
    const int left = kGap + labelWidth + kGap;
    const int top = labelHeight;
    const int columns = static_cast<int>(layout.columns.size());
    const int rows = static_cast<int>(layout.rows.size());
    // Each column takes its cell and the gap after it: with labels 40 wide and two columns of 100,
    // left is 56 and the sheet is 56 + 2 * 108 = 272 wide.
    facetta::refhost::Image sheet(HostRect{0, 0, left + columns * (cellWidth + kGap),
                                           top + kGap + rows * (cellHeight + kGap)});
    for (int y = 0; y < sheet.height(); ++y) {
      for (int x = 0; x < sheet.width(); ++x) {
        sheet.at(x, y) = Pixel8{255, kBackground, kBackground, kBackground};
      }
    }
    Labels labels(sheet.width(), sheet.height());
    // The strip above the cells is top + kGap = 40 high, so labels are centred at 16 + 4 = 20.
    // Their width plays no part in cellWidth.
    for (int column = 0; column < columns; ++column) {
      labels.Draw(layout.columns[static_cast<std::size_t>(column)],
                  left + column * (cellWidth + kGap) + cellWidth / 2, top / 2 + kGap / 2,
                  OIIO::ImageBufAlgo::TextAlignX::Center);
    }
    for (int row = 0; row < rows; ++row) {
      const int rowTop = top + kGap + row * (cellHeight + kGap);
      labels.Draw(layout.rows[static_cast<std::size_t>(row)].label, kGap, rowTop + cellHeight / 2,
                  OIIO::ImageBufAlgo::TextAlignX::Left);
      for (int column = 0; column < columns; ++column) {
        PlaceOverChecker(images[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)],
                         left + column * (cellWidth + kGap), rowTop, sheet);
      }
    }
    labels.LayOnto(sheet);
    facetta::imageio::WriteImageFile(sheet, layout.output);
  } catch (const std::exception& error) {
    // Reading, measuring and drawing all come before the one write, so an error in them ends with
    // exit code 1 and no sheet written.
    std::fprintf(stderr, "facetta_contact_sheet: %s\n", error.what());
    return 1;
  }
  return 0;
}
