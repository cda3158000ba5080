/*
 * Runs one filter instance. Create reports failure as a null and a line on stderr; after that each
 * frame goes from packed bytes into an input image, through the render and from an output image
 * back to bytes. Parameters live in two stores written together: the 0..1 values handed back to
 * the host, and the values the render takes. Start has to succeed before parameters are set or
 * frames rendered, because it fills both stores and sizes the list that setting and getting index.
 */
#include "frei0r/filter_instance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "frei0r/value_mapping.h"
#include "refhost/rgba_conversion.h"
#include "util/address_space.h"

namespace facetta::frei0r {

namespace {

// Pixels in each piece of the frame conversions, so a piece is worth a thread.
constexpr int64_t kConversionPixelsPerPiece = 1 << 15;

// frei0r's RGBA8888 frames are bytes red, green, blue, alpha, rows packed, as
// wide as the instance's images; alpha is carried through unchanged.
constexpr std::ptrdiff_t kFrameBytesPerPixel = 4;

void Tell(const std::string& line) { std::fprintf(stderr, "facetta: %s\n", line.c_str()); }

// The options carry a plain pointer that keeps nothing alive; the instance's pool_ holds the pool
// for as long as host_ exists.
refhost::HostOptions OptionsWith(util::ThreadPool* pool) {
  refhost::HostOptions options;
  options.pool = pool;
  return options;
}

}  // namespace

std::unique_ptr<FilterInstance> FilterInstance::Create(unsigned width, unsigned height) {
  try {
    std::shared_ptr<const PluginSession> session = CurrentSession();
    // A session that failed to load is still an object, with a null library and the reason in
    // failure. The constructor dereferences library, so this test has to come first.
    if (!session->library) {
      Tell(session->failure);
      return nullptr;
    }
    // The effect works in signed 16-bit coordinates.
    constexpr unsigned kLargestSide = std::numeric_limits<int16_t>::max();
    // Sides of 1 to 32767 pass. Refusing zero also keeps Update from dividing by a zero width.
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) {
      Tell("cannot render frames of " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels");
      return nullptr;
    }
    auto instance =
        std::make_unique<FilterInstance>(std::move(session), CurrentPool(),
                                         static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (const std::string failure = instance->Start(); !failure.empty()) {
      Tell(failure);
      return nullptr;
    }
    return instance;
  } catch (const std::bad_alloc&) {
    Tell("out of memory for frames of " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels" + util::AddressSpaceLimitNote());
  } catch (const std::exception& error) {
    Tell(std::string("cannot make an instance: ") + error.what());
  } catch (...) {
    Tell("cannot make an instance");
  }
  return nullptr;
}

// The host_ initialiser reads session_ and pool_ because the parameters have been moved from by
// then. That works only while both members are declared before host_.
FilterInstance::FilterInstance(std::shared_ptr<const PluginSession> session,
                               std::shared_ptr<util::ThreadPool> pool, int32_t width,
                               int32_t height)
    : session_(std::move(session)),
      pool_(std::move(pool)),
      host_(*session_->library, OptionsWith(pool_.get())),
      input_(HostRect{0, 0, width, height}),
      output_(HostRect{0, 0, width, height}) {}

std::string FilterInstance::Start() {
  if (std::string failure = host_.Start(); !failure.empty()) return failure;
  // frei0r wants every parameter at its default once the instance exists.
  values_ = host_.DefaultValues();
  shown_.resize(session_->parameters.size());
  // shown_ runs parallel to the session's parameters, so the bounds check in Parameter covers both
  // lists.
  for (std::size_t at = 0; at < shown_.size(); ++at) {
    const Frei0rParameter& parameter = session_->parameters[at];
    if (parameter.type == F0R_PARAM_COLOR) {
      shown_[at].color = Frei0rFromColor(parameter.defaultColor);
    } else {
      // An angle whose default is 0 degrees on -180..180 shows as 0.5.
      shown_[at].number = UnitFromFixed(parameter.defaultValue, parameter.range);
    }
  }
  return {};
}

const Frei0rParameter* FilterInstance::Parameter(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= session_->parameters.size()) return nullptr;
  return &session_->parameters[static_cast<std::size_t>(index)];
}

void FilterInstance::SetParameter(int index, const void* value) {
  const Frei0rParameter* parameter = Parameter(index);
  if (!parameter || !value) return;
  Frei0rValue& shown = shown_[static_cast<std::size_t>(index)];
  if (parameter->type == F0R_PARAM_COLOR) {
    const auto& color = *static_cast<const f0r_param_color_t*>(value);
    // One NaN channel drops the whole colour, and both stores keep the previous one.
    if (std::isnan(color.r) || std::isnan(color.g) || std::isnan(color.b)) return;
    shown.color = HeldToUnit(color);
    // The arrow binds tighter than .*, so the slot yields a member pointer that picks the field of
    // values_ to write.
    values_.*parameter->slot->color = ColorFromFrei0r(shown.color, parameter->defaultColor.alpha);
  } else {
    const double number = *static_cast<const double*>(value);
    if (std::isnan(number)) return;
    // Held but not rounded: 1.5 is kept as 1.0, while 0.3 stays 0.3 for GetParameter even though
    // the Fixed below is rounded.
    shown.number = HeldToUnit(number);
    values_.*parameter->slot->fixed = FixedFromUnit(shown.number, parameter->range);
  }
}

void FilterInstance::GetParameter(int index, void* value) const {
  const Frei0rParameter* parameter = Parameter(index);
  if (!parameter || !value) return;
  const Frei0rValue& shown = shown_[static_cast<std::size_t>(index)];
  // The declared type also chose the union member when Start and SetParameter wrote it, so the one
  // read here is the one last written.
  if (parameter->type == F0R_PARAM_COLOR) {
    *static_cast<f0r_param_color_t*>(value) = shown.color;
  } else {
    *static_cast<double*>(value) = shown.number;
  }
}

void FilterInstance::Update(const uint32_t* inframe, uint32_t* outframe) {
  if (!inframe || !outframe) return;
  const int32_t height = input_.height();
  const std::ptrdiff_t rowBytes = std::ptrdiff_t{input_.width()} * kFrameBytesPerPixel;
  // At a width of 1920 a piece is 32768 / 1920 = 17 rows; a row longer than a piece still counts
  // as one.
  const int64_t rowsPerPiece = std::max<int64_t>(1, kConversionPixelsPerPiece / input_.width());
  const auto* inBytes = reinterpret_cast<const uint8_t*>(inframe);
  // The lambda captures locals by reference and Render reads input_ next, so this relies on
  // ParallelFor returning only when every piece is done.
  pool_->ParallelFor(height, rowsPerPiece, [&](int64_t begin, int64_t end) {
    refhost::ImageRowsFromBytes(inBytes, rowBytes, refhost::kRgba8, input_,
                                static_cast<int32_t>(begin), static_cast<int32_t>(end));
  });
  if (const int32_t code = host_.Render(input_, output_, values_); code != 0) {
    if (!refusalTold_) {
      Tell("the effect refused a frame with code " + std::to_string(code) +
           "; frames it refuses pass unchanged");
      refusalTold_ = true;
    }
    // Nothing has written to outframe yet, so when both pointers are the same the frame is already
    // in place, and memcpy must not be given overlapping buffers.
    if (outframe != inframe) {
      std::memcpy(outframe, inframe, static_cast<std::size_t>(rowBytes * height));
    }
    return;
  }
  auto* outBytes = reinterpret_cast<uint8_t*>(outframe);
  pool_->ParallelFor(height, rowsPerPiece, [&](int64_t begin, int64_t end) {
    refhost::BytesFromImageRows(output_, static_cast<int32_t>(begin), static_cast<int32_t>(end),
                                outBytes, rowBytes, refhost::kRgba8);
  });
}

}  // namespace facetta::frei0r
