// "-" as IN or OUT: one image read from standard input or written to
// standard output, for pipelines. The image goes through a temporary file,
// since the image library probes and seeks, and an output reaches standard
// output only once it is complete.
#pragma once

#include <string>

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
  // Standard input into `file`, which it closes; throws as the constructor.
  void Copy(int file);
  std::string path_;
};

// A folder for the temporary files of the standard streams: $TMPDIR or /tmp.
std::string TemporaryFolder();

// Copies the file at `path` to standard output; throws an output ImageError.
void CopyToStandardOutput(const std::string& path);

}  // namespace facetta::imageio
