// PNG's text chunks: tEXt (Latin-1), zTXt (Latin-1, deflated) and iTXt
// (UTF-8, deflated or not, with a language tag and a translated keyword).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "imageio/png/png_encoder.h"

namespace facetta::png {

// More than any text a reader would keep; a text that inflates beyond it (a
// deflate bomb) is left out.
inline constexpr std::size_t kLargestPngText = std::size_t{8} << 20;

// The keyword and the text of a text chunk of `type`, in UTF-8 (Latin-1 that
// a writer meant as UTF-8 is taken as it is); none when the data does not
// hold one: no keyword, a stream that does not inflate, iTXt that is not
// UTF-8.
std::optional<PngText> PngTextOfChunk(std::string_view type, std::string_view data);

}  // namespace facetta::png
