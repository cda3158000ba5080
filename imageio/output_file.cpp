/*
 * Picks the writer for an output, makes the temporary file it is written to, and moves or copies
 * the result to its destination. The writer is settled first, so an unusable format is refused
 * before a temporary file is made. RenderedLayoutOf then decides how the pixels are stored, the
 * caller encodes to temporaryPath(), and CheckWhole has to come before Finish, which does not
 * check the file itself.
 */
#include "imageio/output_file.h"

#include <cerrno>
#include <cstring>

#include "imageio/image_errors.h"
#include "imageio/image_metadata.h"
#include "imageio/output_format.h"
#include "imageio/standard_streams.h"
#include "util/resource_limits.h"

namespace facetta::imageio {

WriterTraits OutputWriterOf(const std::string& path, const OutputSettings& settings,
                            const std::string& inputFormat, std::string& shownName) {
  if (IsStandardStream(path)) {
    shownName = kStandardOutputName;
    return WriterFor(settings.format.empty() ? inputFormat : settings.format, shownName);
  }
  shownName = path;
  return WriterFor(path, path);
}

// OutputWriterOf fills shownName_ while writer_ is being initialized, so shownName_ must stay
// declared before writer_ in the class.
OutputFile::OutputFile(const std::string& path, const OutputSettings& settings,
                       const std::string& inputFormat)
    : toStream_(IsStandardStream(path)),
      writer_(OutputWriterOf(path, settings, inputFormat, shownName_)),
      commit_(settings.commit) {
  try {
    file_ = std::make_unique<util::AtomicFile>(
        toStream_ ? TemporaryFolder() + "/facetta-output" + ExtensionFor(formatName()) : path);
  } catch (const util::AtomicFileError& error) {
    throw ImageError(ImageErrorKind::kWriteFailed, error.what());
  }
}

void OutputFile::CheckWhole(bool readsWhole) const {
  if (readsWhole) return;
  // With SIGXFSZ ignored a write past the file-size limit fails as a full
  // disk's does, and is told apart by where the file stopped.
  if (util::ReachesFileSizeLimit(temporaryPath())) {
    // EFBIG is named outright because the write that failed lies behind a writer that reported
    // success, and errno no longer tells of it.
    FailWrite(shownName_,
              std::string("cannot write: ") + std::strerror(EFBIG) + util::FileSizeLimitNote());
  }
  FailWrite(shownName_, "cannot write (the file came out short; is the disk full?)");
}

void OutputFile::Finish(const std::function<void(const std::string& temporaryPath)>& beforeCommit) {
  if (toStream_) {
    CopyToStandardOutput(temporaryPath());
    return;
  }
  if (beforeCommit) beforeCommit(temporaryPath());
  if (commit_) {
    // This leaves file_ null, so temporaryPath() must not be called afterwards.
    commit_(std::move(file_));
    return;
  }
  try {
    file_->Commit();
  } catch (const util::AtomicFileError& error) {
    throw ImageError(ImageErrorKind::kWriteFailed, error.what());
  }
}

// Call this before encoding: for a format outside the native table, StoredType may open trial
// files at the temporary path to learn which types it holds. A type set in the settings is refused
// if the format lacks it, while the source's own type is replaced by a held one.
RenderedLayout RenderedLayoutOf(const SourceImage& source, const OutputFile& file,
                                const OutputSettings& settings) {
  const std::string& formatName = file.formatName();
  const SampleType type =
      StoredType(formatName, settings.dataFormat.value_or(source.description.type),
                 settings.dataFormat.has_value(), file.temporaryPath(), file.shownName());
  RenderedLayout layout;
  layout.roles = OutputRoles(source.roles.hasAlpha() && file.writer().alpha);
  layout.convention = WrittenConvention(formatName, source.convention);
  layout.description =
      DescribeImage(source.description.width, source.description.height, layout.roles.count, type);
  CarryPlacement(source.description, file.writer(), layout.description);
  CarryMetadata(source.description.metadata, source.formatName, formatName,
                type == source.description.type, layout.description.metadata);
  MarkConvention(layout.description.metadata, layout.convention);
  if (settings.quality) layout.description.metadata.SetInt("CompressionQuality", *settings.quality);
  return layout;
}

}  // namespace facetta::imageio
