// The file an output is made in and how a rendered frame is laid out in it:
// a temporary file beside the output (in the temporary folder for standard
// output), checked whole once the writer is done, then renamed into place
// or copied out, so that nothing half-written is ever seen and an old output
// stays when a write fails.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "imageio/alpha_convention.h"
#include "imageio/image_file.h"
#include "imageio/image_library.h"
#include "imageio/pixel_channels.h"
#include "util/atomic_file.h"

namespace facetta::imageio {

// The writer of `path`: its extension's, or for "-" the one --format
// names, else `inputFormat`. `shownName` gets what messages call it.
WriterTraits OutputWriterOf(const std::string& path, const OutputSettings& settings,
                            const std::string& inputFormat, std::string& shownName);

class OutputFile {
 public:
  // A write ImageError when the temporary file cannot be made.
  OutputFile(const std::string& path, const OutputSettings& settings,
             const std::string& inputFormat);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const WriterTraits& writer() const { return writer_; }
  const std::string& formatName() const { return writer_.formatName; }
  const std::string& shownName() const { return shownName_; }
  const std::string& temporaryPath() const { return file_->temporaryPath(); }

  // Some writers never learn that the disk took only part of what they
  // wrote (a full disk) and report success for a file cut short: a write
  // ImageError unless `readsWhole` says the finished file decodes whole.
  void CheckWhole(bool readsWhole) const;
  // Standard output gets a copy of the finished file, which is never
  // renamed; a file runs `beforeCommit` on it and is renamed into place, or
  // handed to the settings' `commit` to be.
  void Finish(const std::function<void(const std::string& temporaryPath)>& beforeCommit);

 private:
  bool toStream_;
  std::string shownName_;
  WriterTraits writer_;
  std::function<void(std::unique_ptr<util::AtomicFile>)> commit_;
  std::unique_ptr<util::AtomicFile> file_;
};

// How the effect's result for `source` is stored in `file`: size, channels,
// type (-d, else the input's where the format holds it), alpha convention,
// placement and the metadata carried over.
struct RenderedLayout {
  ImageDescription description;
  ChannelRoles roles;
  AlphaConvention convention = AlphaConvention::kStraight;
};
RenderedLayout RenderedLayoutOf(const SourceImage& source, const OutputFile& file,
                                const OutputSettings& settings);

}  // namespace facetta::imageio
