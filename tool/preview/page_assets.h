// The page's files (HTML, style sheet, script), built into the tool from
// tool/preview/page/, so the preview needs nothing beside the executable and
// fetches nothing from anywhere.
#pragma once

#include <string_view>

namespace facetta::preview {

struct PageAsset {
  std::string_view name;  // "index.html"
  std::string_view contentType;
  std::string_view bytes;
};

// Null when the page has no file of that name.
const PageAsset* FindPageAsset(std::string_view name);

}  // namespace facetta::preview
