// "-" as IN or OUT: one image read from standard input or written to
// standard output, for pipelines. The image goes through a temporary file,
// since the image library probes and seeks, and an output reaches standard
// output only once it is complete.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace facetta::imageio {

inline constexpr char kStandardStream[] = "-";
inline bool IsStandardStream(const std::string& path) { return path == kStandardStream; }

// What messages call "-" as an input or an output.
inline constexpr char kStandardInputName[] = "standard input";
inline constexpr char kStandardOutputName[] = "standard output";

// Standard input copied whole into a temporary file, removed with this.
class StandardInputCopy {
 public:
  // Throws an input ImageError when standard input cannot be read or is empty.
  StandardInputCopy();
  ~StandardInputCopy();
  StandardInputCopy(const StandardInputCopy&) = delete;
  StandardInputCopy& operator=(const StandardInputCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  // Standard input into `file`; throws as the constructor.
  void Copy(int file);
  std::string path_;
};

// The images of standard input one at a time, each kept in a temporary
// file of its own while it is rendered: a stream of PNG images one after
// another (ffmpeg's -f image2pipe), read image by image so that memory
// stays bounded however long the stream; any other input is one image,
// copied whole.
class StandardInputImages {
 public:
  StandardInputImages() = default;
  ~StandardInputImages();
  StandardInputImages(const StandardInputImages&) = delete;
  StandardInputImages& operator=(const StandardInputImages&) = delete;

  // The next image into a new temporary file, whose path it returns; none
  // at the end of the input. The file is removed by Release or with this.
  // Throws an input ImageError when standard input cannot be read, is
  // empty, or ends inside an image or with bytes that are no PNG image.
  std::optional<std::string> Next();
  // Removes the file of an image Next returned.
  void Release(const std::string& path);
  // Whether the input is a stream of PNG images; known after the first Next.
  bool pngStream() const { return pngStream_; }

 private:
  // Throws an input ImageError when the input ends first.
  void ReadExactly(char* bytes, std::size_t count);
  std::vector<std::string> files_;
  bool ended_ = false;
  bool pngStream_ = false;
  int imagesRead_ = 0;
};

// A folder for the temporary files of the standard streams: $TMPDIR or /tmp.
std::string TemporaryFolder();

// Copies the file at `path` to standard output; throws an output ImageError.
void CopyToStandardOutput(const std::string& path);

}  // namespace facetta::imageio
