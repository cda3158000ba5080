// Texts the effect cuts to fit a field are cut between characters.
#pragma once

namespace facetta {

// A byte inside a multi-byte UTF-8 character, where a text must not be cut.
constexpr bool IsContinuationByte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace facetta
