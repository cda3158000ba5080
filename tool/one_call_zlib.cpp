// zlib's one-call functions, defined in the executable and exported from it
// so that every library of the process binds to these before libz.so's:
// whole buffers go through libdeflate (see whole_buffer_deflate.h). Stream
// calls (deflate, inflate) stay zlib's.
#include <zlib.h>

#include <cstdint>

#include "tool/whole_buffer_deflate.h"

extern "C" {

int compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int level) {
  return facetta::tool::PackWholeBuffer(dest, destLen, source, sourceLen, level);
}

int compress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
  return facetta::tool::PackWholeBuffer(dest, destLen, source, sourceLen, Z_DEFAULT_COMPRESSION);
}

int uncompress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
  return facetta::tool::UnpackWholeBuffer(dest, destLen, source, sourceLen);
}

}  // extern "C"
