/*
 * Carries images between the standard streams and files. Standard input is copied into temporary
 * files, so that it can be read by path: StandardInputCopy takes the whole input as one image,
 * while StandardInputImages cuts a stream of PNGs into one file for each call of Next. Both unlink
 * their files when destroyed, so a path is good only while its owner lives. CopyToStandardOutput
 * goes the other way, from a file to standard output.
 */
#include "imageio/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imageio/image_errors.h"
#include "imageio/png/png_chunks.h"
#include "imageio/png/png_info.h"
#include "util/resource_limits.h"

namespace facetta::imageio {

namespace {

constexpr std::size_t kCopyBytes = std::size_t{1} << 20;

// A write may take only part of the bytes, so the loop goes on from where it stopped. On failure
// the reason is left in errno, which callers save before another call can change it.
bool WriteAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// A new temporary file for a copy of standard input, open for writing.
int MakeInputCopy(std::string& path) {
  path = TemporaryFolder() + "/.facetta-stdin-XXXXXX";
  // mkstemp replaces the X's in place, so path then holds the real name.
  const int file = mkstemp(path.data());
  if (file < 0) {
    const int error = errno;
    path.clear();
    if (util::IsOutOfDescriptors(error)) FailForDescriptors(kStandardInputName, error);
    RefuseInput(kStandardInputName,
                std::string("cannot make a temporary file: ") + std::strerror(error));
  }
  return file;
}

// Reads into `bytes` what standard input has, up to `count`; the bytes
// read, short only at the end of the input.
std::size_t ReadInput(char* bytes, std::size_t count) {
  std::size_t total = 0;
  while (total < count) {
    StopIfInterrupted(kStandardInputName);
    const ssize_t read = ::read(STDIN_FILENO, bytes + total, count - total);
    // An interrupted read goes back through StopIfInterrupted, so a stop is noticed even while
    // waiting for input.
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) RefuseInput(kStandardInputName, std::strerror(errno));
    if (read == 0) break;
    total += static_cast<std::size_t>(read);
  }
  return total;
}

// Writes a copy's bytes; a limit the copy meets is no fault of the input.
void KeepInCopy(int file, const char* bytes, std::size_t count) {
  if (WriteAll(file, bytes, count)) return;
  const int error = errno;
  if (const std::string note = util::LimitNoteOf(error); !note.empty()) {
    FailWrite(kStandardInputName,
              std::string("cannot keep a copy: ") + std::strerror(error) + note);
  }
  RefuseInput(kStandardInputName, std::string("cannot keep a copy: ") + std::strerror(error));
}

// Standard input from where it stands to its end into `file`, after
// `first`; the bytes copied.
std::size_t CopyRest(int file, const char* first, std::size_t firstBytes) {
  // With a count of 0 nothing is written, so first may then be null.
  KeepInCopy(file, first, firstBytes);
  std::vector<char> buffer(kCopyBytes);
  std::size_t total = firstBytes;
  for (;;) {
    const std::size_t count = ReadInput(buffer.data(), buffer.size());
    if (count == 0) break;
    KeepInCopy(file, buffer.data(), count);
    total += count;
    // A short read means the input has ended. Stopping here spares another read, which on a
    // terminal would wait for a second end of input. An input of 2.5 MiB takes reads of 1, 1 and
    // 0.5 MiB.
    if (count < buffer.size()) break;
  }
  return total;
}

}  // namespace

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

StandardInputCopy::StandardInputCopy() {
  const int file = MakeInputCopy(path_);
  // A constructor that throws runs no destructor: the copy goes with the
  // failure, whatever it is (a refusal, a stop).
  try {
    Copy(file);
  } catch (...) {
    close(file);
    unlink(path_.c_str());
    path_.clear();
    throw;
  }
  close(file);
  // A stream of images would be read as its first alone.
  if (const int images = png::PngImagesInStream(path_); images > 1) {
    // This is past the try block, and a constructor that throws runs no destructor, so the copy is
    // removed by hand.
    unlink(path_.c_str());
    path_.clear();
    RefuseInput(kStandardInputName,
                "holds " + std::to_string(images) +
                    " PNG images one after another (a stream such as ffmpeg's -f image2pipe "
                    "writes), and OUT is one file of one image; give a frame pattern as OUT "
                    "(such as out.####.png), or - to write the rendered images to standard "
                    "output as a stream of their own");
  }
}

void StandardInputCopy::Copy(int file) {
  if (CopyRest(file, nullptr, 0) == 0) RefuseInput(kStandardInputName, "empty: no image came in");
}

StandardInputCopy::~StandardInputCopy() {
  if (!path_.empty()) unlink(path_.c_str());
}

StandardInputImages::~StandardInputImages() {
  for (const std::string& file : files_) unlink(file.c_str());
}

void StandardInputImages::Release(const std::string& path) {
  const auto found = std::find(files_.begin(), files_.end(), path);
  // A path not in the list is left alone, so only files made here are unlinked. Once erased from
  // the list, a file is not unlinked again by the destructor.
  if (found == files_.end()) return;
  unlink(found->c_str());
  files_.erase(found);
}

void StandardInputImages::ReadExactly(char* bytes, std::size_t count) {
  // ReadInput falls short only at the end of the input, so a short count here means the stream
  // stopped inside an image. After 2 whole images the message speaks of image 3.
  if (ReadInput(bytes, count) == count) return;
  RefuseInput(kStandardInputName, "cut short in image " + std::to_string(imagesRead_ + 1) +
                                      " of the stream, after " + std::to_string(imagesRead_) +
                                      " whole PNG images");
}

std::optional<std::string> StandardInputImages::Next() {
  if (ended_) return std::nullopt;
  std::array<char, 8> signature{};
  const std::size_t first = ReadInput(signature.data(), signature.size());
  const bool png = first == signature.size() &&
                   std::memcmp(signature.data(), png::kPngSignature.data(), signature.size()) == 0;
  if (first == 0) {
    ended_ = true;
    // No bytes at all is an error only before the first image; later it is the ordinary end of the
    // stream.
    if (imagesRead_ == 0) RefuseInput(kStandardInputName, "empty: no image came in");
    return std::nullopt;
  }
  // Input that is no PNG is accepted only as the first image, where it is taken whole; between
  // images of a stream it is refused.
  if (imagesRead_ > 0 && !png) {
    RefuseInput(kStandardInputName, "after " + std::to_string(imagesRead_) +
                                        " PNG images, bytes that begin no PNG image");
  }
  std::string path;
  const int file = MakeInputCopy(path);
  // Listed before anything is copied, so that Release finds it if the copy fails.
  files_.push_back(path);
  try {
    if (!png) {
      // Not a stream this reader splits: the whole input is the one image.
      CopyRest(file, signature.data(), first);
      // The rest of the input has gone into this file, so the next call returns none.
      ended_ = true;
    } else {
      pngStream_ = true;
      KeepInCopy(file, signature.data(), signature.size());
      // Chunk by chunk to IEND: each chunk's length, type, data and CRC.
      std::vector<char> data;
      for (bool end = false; !end;) {
        std::array<char, 8> head{};
        ReadExactly(head.data(), head.size());
        const uint32_t length = png::ReadBigEndian32(reinterpret_cast<const uint8_t*>(head.data()));
        if (length > png::kLargestPngNumber) {
          RefuseInput(kStandardInputName, "image " + std::to_string(imagesRead_ + 1) +
                                              " of the stream has a chunk longer than PNG allows");
        }
        KeepInCopy(file, head.data(), head.size());
        // The type follows the four bytes of length. The loop ends only after this chunk's
        // remaining bytes are copied too.
        end = std::memcmp(head.data() + 4, "IEND", 4) == 0;
        // The 4 added is the CRC: a chunk of 13 data bytes has 17 left after its head, and IEND
        // with no data has 4. Long chunks go in pieces of kCopyBytes, so the length a chunk states
        // is not allocated at once.
        for (std::size_t left = std::size_t{length} + 4; left > 0;) {
          data.resize(std::min(left, kCopyBytes));
          ReadExactly(data.data(), data.size());
          KeepInCopy(file, data.data(), data.size());
          left -= data.size();
        }
      }
    }
  } catch (...) {
    close(file);
    Release(path);
    throw;
  }
  close(file);
  ++imagesRead_;
  return path;
}

void CopyToStandardOutput(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) FailWrite(kStandardOutputName, std::strerror(errno) + util::LimitNoteOf(errno));
  std::vector<char> buffer(kCopyBytes);
  for (;;) {
    const ssize_t count = read(file, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // A count of 0 is the end of the file, a negative one an error; errno is saved because close
      // may change it.
      const int error = count < 0 ? errno : 0;
      close(file);
      if (error != 0)
        FailWrite(kStandardOutputName, std::strerror(error) + util::LimitNoteOf(error));
      return;
    }
    if (!WriteAll(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(count))) {
      const int error = errno;
      close(file);
      FailWrite(kStandardOutputName, std::strerror(error) + util::LimitNoteOf(error));
    }
  }
}

}  // namespace facetta::imageio
