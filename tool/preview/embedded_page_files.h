// What the build writes into embedded_page_files.cpp: each file of
// tool/preview/page/ as bytes.
#pragma once

#include <cstddef>

namespace facetta::preview {

struct EmbeddedPageFile {
  const char* name;
  const unsigned char* bytes;
  std::size_t size;
};

extern const EmbeddedPageFile kEmbeddedPageFiles[];
extern const std::size_t kEmbeddedPageFileCount;

}  // namespace facetta::preview
