// The image library behind the tool's generic reading and writing: every
// format the native table does not list. Built as a module of its own, which
// the tool loads the first time a file needs it.
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "imageio/image_errors.h"
#include "imageio/image_library.h"
#include "imageio/image_strips.h"
#include "imageio/oiio/description_conversion.h"
#include "util/address_space.h"
#include "util/resource_limits.h"

namespace facetta::imageio::oiio {

namespace {

// Asked of a reader, it leaves straight colour as the file holds it.
constexpr char kUnassociatedAlpha[] = "oiio:UnassociatedAlpha";

class LibrarySource : public PixelSource {
 public:
  explicit LibrarySource(std::unique_ptr<OIIO::ImageInput> input)
      : input_(std::move(input)),
        description_(DescriptionOf(input_->spec())),
        held_(HeldBy(*input_)) {}

  const ImageDescription& description() const override { return description_; }
  std::string formatName() const override { return input_->format_name(); }
  HeldImages held() const override { return held_; }

  bool SeekImage(int index, std::string& complaint) override {
    if (index == subimage_) return true;
    if (!input_->seek_subimage(index, 0)) {
      complaint = FirstComplaint(input_->geterror());
      if (complaint.empty()) complaint = "there is no image " + std::to_string(index);
      return false;
    }
    description_ = DescriptionOf(input_->spec());
    subimage_ = index;
    return true;
  }

  bool ReadStrip(int ybegin, int yend, SampleType sampleType, std::byte* strip,
                 std::string& complaint) override {
    const bool read = Read(ybegin, yend, TypeOf(sampleType), strip);
    // A reader may report lost data (a JPEG's premature end, a TIFF's short
    // strip) and still succeed, and some say so only in their error text.
    complaint = FirstComplaint(input_->geterror());
    return read;
  }

 private:
  bool Read(int ybegin, int yend, OIIO::TypeDesc type, std::byte* strip) {
    const OIIO::ImageSpec& spec = input_->spec();
    // Values in the file's own type are read as they are: the converting
    // reads allocate a 64 MiB buffer for every call, whatever the image's
    // size, which is most of a small frame's memory and the first thing to
    // fail under a limit. Files whose channels differ in type go through the
    // conversion.
    if (spec.tile_width > 0) {
      // The native tile reads fill whole tiles, past the image's edge.
      return input_->read_tiles(subimage_, 0, spec.x, spec.x + spec.width, ybegin, yend, spec.z,
                                spec.z + 1, 0, spec.nchannels, type, strip);
    }
    // Unknown asks for each channel in its own type, as a copy takes them.
    const bool native =
        type == OIIO::TypeUnknown || (spec.channelformats.empty() && type == spec.format);
    return native ? input_->read_native_scanlines(subimage_, 0, ybegin, yend, spec.z, 0,
                                                  spec.nchannels, strip)
                  : input_->read_scanlines(subimage_, 0, ybegin, yend, spec.z, 0, spec.nchannels,
                                           type, strip);
  }

  // Every subimage the file has, counted by seeking to each until one is
  // not there; the input is left at the first. A movie's or an animation's
  // frames are subimages too, and the library marks such files a movie.
  static HeldImages HeldBy(OIIO::ImageInput& input) {
    HeldImages held;
    held.frames = input.spec().get_int_attribute("oiio:Movie") != 0;
    const auto add = [&](const OIIO::ImageSpec& spec) {
      if (held.frames) return;
      held.images.push_back({spec.get_string_attribute("oiio:subimagename"), spec.width,
                             spec.height, spec.nchannels});
    };
    add(input.spec());
    // A movie's reader knows its frame count without decoding each frame.
    const int declared = input.spec().get_int_attribute("oiio:subimages");
    if (held.frames && declared > 0) {
      held.count = declared;
    } else {
      while (input.seek_subimage(held.count, 0)) {
        add(input.spec());
        ++held.count;
      }
      input.geterror();  // the seek past the last is no error of the file's
    }
    if (input.current_subimage() != 0) input.seek_subimage(0, 0);
    return held;
  }

  std::unique_ptr<OIIO::ImageInput> input_;
  ImageDescription description_;
  HeldImages held_;
  int subimage_ = 0;  // the image read
};

// A reader that could not open the file for want of a descriptor has said
// nothing about it; the library's message may carry the reason where errno
// was overwritten on the way, and else a descriptor is asked for.
void ThrowIfOutOfDescriptors(const std::string& path, int openError, const std::string& message) {
  int error =
      util::IsOutOfDescriptors(openError) ? openError : util::DescriptorErrorNamedIn(message);
  if (error == 0) {
    const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
      close(probe);
      return;
    }
    if (!util::IsOutOfDescriptors(errno)) return;
    error = errno;
  }
  FailForDescriptors(path, error);
}

// A writer of the library's, its failures told as the output's.
class LibraryOutput {
 public:
  LibraryOutput(const std::string& formatName, const std::string& shownName)
      : output_(OIIO::ImageOutput::create(formatName)), shownName_(shownName) {
    if (!output_) RefuseOutput(shownName, "no writer for " + formatName + " files");
    output_->threads(1);
  }
  OIIO::ImageOutput* operator->() { return output_.get(); }

  // The writers' messages say which step failed, seldom why; errno,
  // cleared before each step, tells a limit apart.
  [[noreturn]] void Fail() {
    const int error = errno;
    const std::string complaint = FirstComplaint(output_->geterror());
    if (const std::string note = util::LimitNoteOf(error); !note.empty()) {
      FailWrite(shownName_, std::string("cannot write: ") + std::strerror(error) + note);
    }
    FailWrite(shownName_, "cannot write (" + complaint + ")");
  }

  // The rows of `image`, open as `spec`, a strip at a time; the image's
  // rows ask the run's stop token before each strip.
  void WriteRows(const EncodableFrame& image, const OIIO::ImageSpec& spec) {
    // Channels of several types are handed over each in its own.
    const bool mixed = !spec.channelformats.empty();
    const OIIO::TypeDesc given = mixed ? OIIO::TypeUnknown : spec.format;
    const std::size_t rowBytes = spec.scanline_bytes(mixed);
    const int stripRows = RowsPerStrip(rowBytes, spec.height);
    std::vector<std::byte> strip(rowBytes * static_cast<std::size_t>(stripRows));
    for (int y = 0; y < spec.height; y += stripRows) {
      const int end = std::min(spec.height, y + stripRows);
      image.fillRows(y, end, strip.data());
      errno = 0;
      // Rows count from the data window's top.
      if (!output_->write_scanlines(spec.y + y, spec.y + end, 0, given, strip.data())) {
        Fail();
      }
    }
  }

  void Close() {
    errno = 0;
    if (!output_->close()) Fail();
  }

 private:
  std::unique_ptr<OIIO::ImageOutput> output_;
  std::string shownName_;
};

// An animation's frames, each appended to the file as it comes.
class LibraryAnimationWriter : public AnimationWriter {
 public:
  LibraryAnimationWriter(const std::string& formatName, std::string path,
                         const std::string& shownName)
      : output_(formatName, shownName), path_(std::move(path)) {}

  void Add(const EncodableFrame& frame) override {
    const OIIO::ImageSpec spec = SpecOf(frame.description);
    errno = 0;
    const bool opened = started_ ? output_->open(path_, spec, OIIO::ImageOutput::AppendSubimage)
                                 : output_->open(path_, spec);
    if (!opened) output_.Fail();
    started_ = true;
    output_.WriteRows(frame, spec);
  }
  void Finish() override { output_.Close(); }

 private:
  LibraryOutput output_;
  std::string path_;
  bool started_ = false;
};

class Library : public ImageLibrary {
 public:
  Library() {
    // No OpenEXR thread pool until the run says how many threads it has
    // (UseThreads); each reader and writer is otherwise kept to its calling
    // thread by threads(1), which leaves OpenImageIO's own pool unstarted.
    OIIO::attribute("exr_threads", -1);
    // threads(1) does not reach the TIFF reader's strip decoding, which runs
    // on the library's global pool and crashes on strips a file lies about.
    OIIO::attribute("threads", 1);
  }

  std::unique_ptr<PixelSource> Open(const std::string& path, std::string& error) override {
    OIIO::ImageSpec config;
    config.attribute(kUnassociatedAlpha, 1);
    errno = 0;
    auto input = OIIO::ImageInput::open(path, &config);
    if (!input) {
      const int openError = errno;
      error = OIIO::geterror();
      ThrowIfOutOfDescriptors(path, openError, error);
      return nullptr;
    }
    input->threads(1);
    return std::make_unique<LibrarySource>(std::move(input));
  }

  bool NamesNullFormat(const std::string& path) override {
    auto reader = OIIO::ImageInput::create(path, false);
    OIIO::geterror();
    return reader && std::strcmp(reader->format_name(), "null") == 0;
  }

  std::optional<WriterTraits> Writer(const std::string& pathOrFormat) override {
    auto output = OIIO::ImageOutput::create(pathOrFormat);
    if (!output) {
      OIIO::geterror();  // consumed, so that it does not turn up with a later error
      return std::nullopt;
    }
    return WriterTraits{output->format_name(), !output->supports("procedural"),
                        output->supports("alpha") != 0, output->supports("origin") != 0,
                        output->supports("negativeorigin") != 0,
                        output->supports("displaywindow") != 0, output->supports("multiimage") != 0,
                        // The one writer here whose several images are frames in time.
                        std::strcmp(output->format_name(), "gif") == 0};
  }

  std::string ExtensionFor(const std::string& formatName) override {
    const auto& extensions = OIIO::get_extension_map();
    const auto found = extensions.find(formatName);
    if (found == extensions.end() || found->second.empty()) return "." + formatName;
    return "." + found->second.front();
  }

  std::vector<SampleType> HeldTypes(const std::string& formatName, const std::string& scratchPath,
                                    const std::string& shownName) override {
    std::lock_guard lock(mutex_);
    if (const auto found = held_.find(formatName); found != held_.end()) return found->second;
    std::vector<SampleType> held;
    for (const SampleType tried : DataFormats()) {
      auto output = OIIO::ImageOutput::create(formatName);
      if (!output) break;
      const OIIO::TypeDesc type = TypeOf(tried);
      errno = 0;
      const bool opened = output->open(scratchPath, OIIO::ImageSpec(1, 1, 3, type));
      // A trial that found no descriptor learnt nothing of the format.
      if (!opened && util::IsOutOfDescriptors(errno)) {
        const int error = errno;
        FailWrite(shownName, std::string("cannot write: ") + std::strerror(error) +
                                 util::DescriptorLimitNote(error));
      }
      if (opened && output->spec().format == type) held.push_back(tried);
      output->geterror();
      // Closed without pixels, the trial file is left for the real open to replace.
      output.reset();
      OIIO::geterror();
    }
    return held_[formatName] = held;
  }

  void Encode(std::span<const EncodableFrame> images, const std::string& formatName,
              const std::string& path, const std::string& shownName) override {
    LibraryOutput output(formatName, shownName);
    if (images.size() > 1 && !output->supports("multiimage")) {
      RefuseOutput(shownName, "a " + formatName + " file holds one image, not " +
                                  std::to_string(images.size()));
    }
    std::vector<OIIO::ImageSpec> specs;
    specs.reserve(images.size());
    for (const EncodableFrame& image : images) specs.push_back(SpecOf(image.description));
    for (std::size_t index = 0; index < images.size(); ++index) {
      errno = 0;
      // Writers that hold several images are told them all at the first.
      const bool opened =
          index == 0 ? (images.size() > 1
                            ? output->open(path, static_cast<int>(specs.size()), specs.data())
                            : output->open(path, specs[index]))
                     : output->open(path, specs[index], OIIO::ImageOutput::AppendSubimage);
      if (!opened) output.Fail();
      output.WriteRows(images[index], specs[index]);
    }
    output.Close();
  }

  std::unique_ptr<AnimationWriter> WriteAnimation(const std::string& formatName,
                                                  const std::string& path,
                                                  const std::string& shownName,
                                                  int /*frames*/) override {
    return std::make_unique<LibraryAnimationWriter>(formatName, path, shownName);
  }

  void UseThreads(int threads) override {
    // OpenEXR decodes and encodes a file's blocks on a pool of its own. Its
    // threads cannot start under an address-space limit, where it would
    // wait for them for ever, so under one it runs none.
    const bool pool = threads > 1 && !util::AddressSpaceLeft();
    OIIO::attribute("exr_threads", pool ? threads : -1);
  }

  void ToDoubles(SampleType type, const void* samples, double* values, std::size_t count) override {
    OIIO::convert_pixel_values(TypeOf(type), samples, OIIO::TypeDesc::DOUBLE, values,
                               static_cast<int>(count));
  }

  void FromDoubles(const double* values, SampleType type, void* samples,
                   std::size_t count) override {
    OIIO::convert_pixel_values(OIIO::TypeDesc::DOUBLE, values, TypeOf(type), samples,
                               static_cast<int>(count));
  }

 private:
  std::mutex mutex_;
  // The types each format holds, learnt once per run.
  std::map<std::string, std::vector<SampleType>> held_;
};

}  // namespace

}  // namespace facetta::imageio::oiio

extern "C" __attribute__((visibility("default"))) facetta::imageio::ImageLibrary*
FacettaImageLibrary() {
  static facetta::imageio::oiio::Library library;
  return &library;
}
