/*
 * Serves the embedded page files by name. The first lookup builds a table pairing each file with a
 * content type chosen by its extension, and later lookups search that same table.
 */
#include "tool/preview/page_assets.h"

#include <array>
#include <vector>

#include "tool/preview/embedded_page_files.h"

namespace facetta::preview {

namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array kContentTypes = {
    ContentType{".html", "text/html; charset=utf-8"},
    ContentType{".css", "text/css; charset=utf-8"},
    ContentType{".js", "text/javascript; charset=utf-8"},
    ContentType{".svg", "image/svg+xml"},
};

// The comparison is case-sensitive, and a name with no listed extension is sent as plain bytes.
std::string_view ContentTypeOf(std::string_view name) {
  for (const ContentType& type : kContentTypes) {
    if (name.ends_with(type.extension)) return type.type;
  }
  return "application/octet-stream";
}

std::vector<PageAsset> MakeAssets() {
  std::vector<PageAsset> assets;
  for (std::size_t i = 0; i < kEmbeddedPageFileCount; ++i) {
    const EmbeddedPageFile& file = kEmbeddedPageFiles[i];
    // The views point at the embedded name and bytes, copying neither, so those must last as long
    // as the table.
    assets.push_back({file.name, ContentTypeOf(file.name),
                      std::string_view(reinterpret_cast<const char*>(file.bytes), file.size)});
  }
  return assets;
}

}  // namespace

const PageAsset* FindPageAsset(std::string_view name) {
  // Initialised once, even when several threads make the first call. The vector never changes
  // afterwards, so the returned pointers stay valid.
  static const std::vector<PageAsset> assets = MakeAssets();
  for (const PageAsset& asset : assets) {
    if (asset.name == name) return &asset;
  }
  return nullptr;
}

}  // namespace facetta::preview
