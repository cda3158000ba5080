/*
 * Turns NumPy arrays into frames for the effect and writes the results back into arrays. FrameOf
 * checks an array while Python objects may be used and reduces it to an ArrayFrame: a raw pointer,
 * sizes and strides. RenderArrayFrame works from those alone: SourceOf copies the input into a
 * source image, the session renders its 8-bit frame, and a FrameComposition of both fills the
 * output rows. Rows are handled in parallel, each worker with its own buffer, and strided layouts
 * are gathered or scattered one row at a time.
 */
#include "python/array_frames.h"

#include <cstring>
#include <string>
#include <vector>

#include "imageio/frame_composition.h"
#include "imageio/image_description.h"
#include "imageio/image_reader.h"
#include "imageio/image_strips.h"
#include "imageio/pixel_channels.h"
#include "python/python_errors.h"
#include "refhost/rgba_conversion.h"
#include "tool/run/effect_session.h"
#include "util/thread_pool.h"

namespace facetta::python {

namespace py = pybind11;

namespace {

// A type is matched by NumPy's kind letter and item size together, as either alone is ambiguous:
// 'f' with 4 bytes is float32, while 'u' with 4 bytes has no entry and is refused.
struct ArrayType {
  char kind;
  int bytes;
  imageio::SampleType type;
};

constexpr ArrayType kArrayTypes[] = {
    {'u', 1, imageio::SampleType::kUInt8},
    {'u', 2, imageio::SampleType::kUInt16},
    {'f', 2, imageio::SampleType::kHalf},
    {'f', 4, imageio::SampleType::kFloat},
};

// Wording for the refusal in FrameOf; it has to change along with kArrayTypes.
const char kTypesTaken[] = "uint8, uint16, float16 or float32";

std::size_t SampleBytesOf(const ArrayFrame& frame) { return imageio::SampleBytes(frame.type); }

std::size_t PackedRowBytes(const ArrayFrame& frame) {
  return static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.channels) *
         SampleBytesOf(frame);
}

// Whether each row's samples lie one after another, as a file's row does.
bool RowsPacked(const ArrayFrame& frame) {
  // Signed, because strides can be negative. Packed float32 RGB has strides of 4 and 12; mirrored
  // left to right it has -12 between pixels and fails here. The stride between rows is not looked
  // at, so padded or upside-down rows still count as packed.
  const auto sample = static_cast<std::ptrdiff_t>(SampleBytesOf(frame));
  return frame.strides[2] == sample && frame.strides[1] == sample * frame.channels;
}

std::byte* RowOf(const ArrayFrame& frame, int y) { return frame.data + y * frame.strides[0]; }

// Row `y` packed: the array's own row where it is, else gathered into `room`.
const std::byte* PackedRow(const ArrayFrame& frame, int y, std::vector<std::byte>& room) {
  // The result points into the array or into `room`, so it holds only until the next call with the
  // same `room`.
  if (RowsPacked(frame)) return RowOf(frame, y);
  room.resize(PackedRowBytes(frame));
  const std::size_t sample = SampleBytesOf(frame);
  std::byte* to = room.data();
  for (int x = 0; x < frame.width; ++x) {
    const std::byte* pixel = RowOf(frame, y) + x * frame.strides[1];
    for (int c = 0; c < frame.channels; ++c, to += sample) {
      // Copied as bytes, which suits each sample size and needs no alignment in the array.
      std::memcpy(to, pixel + c * frame.strides[2], sample);
    }
  }
  return room.data();
}

// The packed row `from` into row `y` of `frame`, wherever its samples lie.
void ScatterRow(const std::byte* from, const ArrayFrame& frame, int y) {
  const std::size_t sample = SampleBytesOf(frame);
  for (int x = 0; x < frame.width; ++x) {
    std::byte* pixel = RowOf(frame, y) + x * frame.strides[1];
    for (int c = 0; c < frame.channels; ++c, from += sample) {
      std::memcpy(pixel + c * frame.strides[2], from, sample);
    }
  }
}

// The array as a file that held it would be read: the 8-bit straight frame
// the effect renders, and the array's own values where that frame cannot
// stand for them.
imageio::SourceImage SourceOf(const ArrayFrame& frame, const ArrayRendering& rendering,
                              util::ThreadPool& pool) {
  imageio::SourceImage source;
  source.description =
      imageio::DescribeImage(frame.width, frame.height, frame.channels, frame.type);
  // Dereferenced without a check, so the channel count has to be one RolesOf knows; FrameOf lets
  // through only 3 or 4.
  source.roles = *imageio::RolesOf(source.description);
  source.convention = rendering.convention;
  source.workingSpace = imageio::WorkingSpaceOf(source.description, rendering.workingSpace);
  if (imageio::KeepsFullDepth(frame.type, source.roles, source.convention)) {
    imageio::FullDepthPixels values(frame.type, frame.channels, frame.width);
    // One strip holds the whole picture and is added before the workers start; each then writes
    // only the rows of its own range.
    std::byte* rows = values.AddStrip(frame.height);
    const std::size_t rowBytes = values.rowBytes();
    imageio::ConvertRows(&pool, 0, frame.height, frame.width, [&](int begin, int end) {
      // One buffer for each range: sharing it between workers would let them overwrite each
      // other's gathered row.
      std::vector<std::byte> room;
      for (int y = begin; y < end; ++y) {
        std::memcpy(rows + static_cast<std::size_t>(y) * rowBytes, PackedRow(frame, y, room),
                    rowBytes);
      }
    });
    source.pixels = imageio::StraightFrameOf(values, source.roles, source.convention,
                                             source.workingSpace, frame.width, frame.height, &pool);
    // Moved only now, since the 8-bit frame above is made from these values.
    source.fullDepth = std::move(values);
    return source;
  }
  source.pixels = refhost::Image::Unset(HostRect{0, 0, frame.width, frame.height});
  imageio::ConvertRows(&pool, 0, frame.height, frame.width, [&](int begin, int end) {
    std::vector<std::byte> room;
    for (int y = begin; y < end; ++y) {
      // The samples are read here as single bytes, so a wider type has to have taken the full
      // depth branch above.
      refhost::PixelsFromBytes(reinterpret_cast<const uint8_t*>(PackedRow(frame, y, room)),
                               source.roles, source.pixels.row(y), frame.width);
    }
  });
  return source;
}

}  // namespace

// The frame borrows the array's memory without holding a reference, so the caller must keep the
// array alive for as long as the frame is used. The checks call into Python and need the
// interpreter's lock.
ArrayFrame FrameOf(const py::array& array, const char* what, bool writable) {
  const std::string name = what;
  // The number of axes is tested first, so a grey array of shape (480, 640) is refused without
  // asking for a third axis it lacks.
  if (array.ndim() != 3 || (array.shape(2) != 3 && array.shape(2) != 4)) {
    RefuseUsage(name + " of shape " + py::str(py::tuple(array.attr("shape"))).cast<std::string>() +
                ": not an image; use an array of shape (height, width, 3) for RGB or (height, "
                "width, 4) for RGBA");
  }
  const py::dtype dtype = array.dtype();
  const ArrayType* taken = nullptr;
  for (const ArrayType& type : kArrayTypes) {
    if (dtype.kind() == type.kind && dtype.itemsize() == type.bytes) taken = &type;
  }
  const std::string typeName = py::str(static_cast<const py::handle&>(dtype)).cast<std::string>();
  if (!taken) {
    RefuseUsage(name + " of dtype " + typeName + ": not a type the effect takes; use " +
                kTypesTaken);
  }
  // Kind and size are the same in either byte order, so a swapped float32 gets past the table.
  // Samples are later copied as they lie, which would misread it.
  if (!dtype.attr("isnative").cast<bool>()) {
    RefuseUsage(name + " of dtype " + typeName + ": not in this machine's byte order; use " + name +
                ".astype(" + name + ".dtype.newbyteorder('='))");
  }
  // Shape lists height first, the message width first: (480, 640, 3) reads as 640 x 480.
  const std::string size = name + " of " + std::to_string(array.shape(1)) + " x " +
                           std::to_string(array.shape(0)) + " pixels";
  if (array.shape(0) == 0 || array.shape(1) == 0) RefuseUsage(size + ": empty");
  // Has to come before the sides are narrowed to int below.
  if (array.shape(0) > imageio::kLargestImageSide || array.shape(1) > imageio::kLargestImageSide) {
    RefuseUsage(size + ": larger than the effect takes (" +
                std::to_string(imageio::kLargestImageSide) + " x " +
                std::to_string(imageio::kLargestImageSide) + ")");
  }
  if (writable && !array.writeable()) {
    RefuseUsage(name + ": read-only; give an array that can be written");
  }
  ArrayFrame frame;
  frame.height = static_cast<int>(array.shape(0));
  frame.width = static_cast<int>(array.shape(1));
  frame.channels = static_cast<int>(array.shape(2));
  frame.type = taken->type;
  // One struct serves input and output, so const is dropped here; only a frame made with
  // `writable` has been checked for writing.
  frame.data = static_cast<std::byte*>(const_cast<void*>(array.data()));
  // A C-ordered uint8 array of shape (480, 640, 3) gives 1920, 3 and 1. Flipped top to bottom it
  // gives -1920, with data at the row that lies last in memory, and RowOf still finds row y.
  for (int axis = 0; axis < 3; ++axis) frame.strides[axis] = array.strides(axis);
  return frame;
}

std::size_t RenderArrayFrame(run::EffectSession& session, const ArrayFrame& input,
                             const ArrayFrame& output, const refhost::ParamValues& values,
                             const ArrayRendering& rendering, util::ThreadPool& pool) {
  // SourceOf copies the samples out of the array, which is what allows `output` to be the same
  // array as `input`.
  const imageio::SourceImage source = SourceOf(input, rendering, pool);
  const refhost::Image rendered = session.Render(source.pixels, values, "array", &pool);
  const imageio::FrameComposition composition(source, rendered,
                                              imageio::OutputRoles(source.roles.hasAlpha()),
                                              input.type, source.convention);
  const bool packed = RowsPacked(output);
  // Rows one after another, as a C-ordered array's are, are filled together.
  const bool together =
      packed && output.strides[0] == static_cast<std::ptrdiff_t>(PackedRowBytes(output));
  imageio::ConvertRows(&pool, 0, output.height, output.width, [&](int begin, int end) {
    if (together) {
      composition.FillRows(begin, end, RowOf(output, begin));
      return;
    }
    // Needed only where the samples are spread out; packed rows are composed straight into the
    // array.
    std::vector<std::byte> room(packed ? 0 : PackedRowBytes(output));
    for (int y = begin; y < end; ++y) {
      if (packed) {
        composition.FillRows(y, y + 1, RowOf(output, y));
      } else {
        composition.FillRows(y, y + 1, room.data());
        ScatterRow(room.data(), output, y);
      }
    }
  });
  return composition.clipped();
}

}  // namespace facetta::python
