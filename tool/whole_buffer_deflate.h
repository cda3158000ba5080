// Whole buffers packed and unpacked as zlib streams by libdeflate, with
// zlib's one-call contract (its return codes, and *destLen in and out), for
// the libraries of the tool's process that call zlib's compress, compress2
// and uncompress (see one_call_zlib.cpp). OpenEXR packs and unpacks every
// block of a zip-compressed file that way: through zlib those calls took
// about three quarters of the time of a half-float 4K frame read and
// written again, and libdeflate does the same work in well under half the
// time, into streams every zlib reader takes (bench/run_end_to_end.sh,
// exr-4k). What libdeflate does not cover (level 0, an output that does
// not fit its bound, a compressor it cannot allocate) goes to zlib itself.
#pragma once

#include <cstddef>
#include <cstdint>

namespace facetta::tool {

// zlib's compress2: `level` -1 (zlib's default, 6) or 0 to 9.
int PackWholeBuffer(uint8_t* dest, unsigned long* destLen, const uint8_t* source,
                    unsigned long sourceLen, int level);
// zlib's uncompress.
int UnpackWholeBuffer(uint8_t* dest, unsigned long* destLen, const uint8_t* source,
                      unsigned long sourceLen);

}  // namespace facetta::tool
