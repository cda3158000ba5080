#include "tool/whole_buffer_deflate.h"

#include <dlfcn.h>
#include <libdeflate.h>
#include <zlib.h>

#include <array>

namespace facetta::tool {
namespace {

constexpr int kZlibDefaultLevel = 6;

// A compressor per level and one decompressor per thread: libdeflate's are
// not shared between threads, and allocating one per call would cost more
// than a small block's packing.
struct ThreadCoders {
  std::array<libdeflate_compressor*, 10> compressors{};
  libdeflate_decompressor* decompressor = nullptr;

  ThreadCoders() = default;
  ThreadCoders(const ThreadCoders&) = delete;
  ThreadCoders& operator=(const ThreadCoders&) = delete;
  ~ThreadCoders() {
    for (libdeflate_compressor* compressor : compressors) {
      if (compressor) libdeflate_free_compressor(compressor);
    }
    if (decompressor) libdeflate_free_decompressor(decompressor);
  }
};

ThreadCoders& Coders() {
  thread_local ThreadCoders coders;
  return coders;
}

using Compress2 = int (*)(Bytef*, uLongf*, const Bytef*, uLong, int);
using Uncompress = int (*)(Bytef*, uLongf*, const Bytef*, uLong);

// zlib's own definitions, the next after the tool's in the process's
// lookup order. Not `&::compress2`: in the tool that is the function that
// calls this one. libz.so is linked into every process that holds this code.
Compress2 ZlibCompress2() {
  static const auto next = reinterpret_cast<Compress2>(dlsym(RTLD_NEXT, "compress2"));
  return next;
}

Uncompress ZlibUncompress() {
  static const auto next = reinterpret_cast<Uncompress>(dlsym(RTLD_NEXT, "uncompress"));
  return next;
}

}  // namespace

int PackWholeBuffer(uint8_t* dest, unsigned long* destLen, const uint8_t* source,
                    unsigned long sourceLen, int level) {
  if (level == Z_DEFAULT_COMPRESSION) level = kZlibDefaultLevel;
  if (level < 0 || level > 9) return Z_STREAM_ERROR;
  if (level > 0) {
    libdeflate_compressor*& compressor = Coders().compressors[static_cast<std::size_t>(level)];
    if (!compressor) compressor = libdeflate_alloc_compressor(level);
    if (compressor) {
      const std::size_t packed =
          libdeflate_zlib_compress(compressor, source, sourceLen, dest, *destLen);
      if (packed != 0) {
        *destLen = packed;
        return Z_OK;
      }
    }
  }
  // Stored blocks, a packing that needs more than libdeflate's margin, or
  // no memory for a compressor: zlib answers, as it would have.
  const Compress2 zlib = ZlibCompress2();
  return zlib ? zlib(dest, destLen, source, sourceLen, level) : Z_MEM_ERROR;
}

int UnpackWholeBuffer(uint8_t* dest, unsigned long* destLen, const uint8_t* source,
                      unsigned long sourceLen) {
  libdeflate_decompressor*& decompressor = Coders().decompressor;
  if (!decompressor) decompressor = libdeflate_alloc_decompressor();
  if (!decompressor) {
    const Uncompress zlib = ZlibUncompress();
    return zlib ? zlib(dest, destLen, source, sourceLen) : Z_MEM_ERROR;
  }
  std::size_t unpacked = 0;
  switch (libdeflate_zlib_decompress(decompressor, source, sourceLen, dest, *destLen, &unpacked)) {
    case LIBDEFLATE_SUCCESS:
      *destLen = unpacked;
      return Z_OK;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return Z_BUF_ERROR;
    default:
      return Z_DATA_ERROR;
  }
}

}  // namespace facetta::tool
