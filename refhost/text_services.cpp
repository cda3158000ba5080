// copyText and formatText. Neither is told how large its destination is, so
// the host works it out: the rest of messageText when the destination lies in
// the message of the call in flight, else the smallest text field of the
// records (a parameter name). Nothing is ever written beyond that.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>

#include "refhost/host_services.h"

namespace facetta::refhost {

namespace {

// The smallest text field of the records: ParamDefRecord::name.
constexpr std::size_t kSmallestTextField = sizeof(ParamDefRecord{}.name);

std::size_t CapacityAt(const char* destination) {
  if (EffectHost* host = HostServices::CallingHost()) {
    const char* message = host->out().messageText;
    const char* end = message + kMessageTextSize;
    // std::less gives a total order even for pointers into different objects.
    if (!std::less<const char*>()(destination, message) &&
        std::less<const char*>()(destination, end)) {
      return static_cast<std::size_t>(end - destination);
    }
  }
  return kSmallestTextField;
}

// How many of the `available` bytes of `text` fit `capacity` with a
// terminator, not splitting a UTF-8 sequence. `available` must be at least
// `capacity` when the text does not fit.
std::size_t FittingLength(const char* text, std::size_t available, std::size_t capacity) {
  if (available < capacity) return available;
  std::size_t length = capacity - 1;
  // Back over at most three continuation bytes to the start of the character
  // that the cut would split.
  for (int step = 0; step < 3 && length > 0 && (text[length] & 0xC0) == 0x80; ++step) --length;
  return length;
}

std::size_t Store(char* destination, const char* text, std::size_t available,
                  std::size_t capacity) {
  const std::size_t length = FittingLength(text, available, capacity);
  std::memmove(destination, text, length);
  destination[length] = '\0';
  return length;
}

// Collects formatted output up to the capacity of the largest destination.
class BoundedText {
 public:
  explicit BoundedText(std::size_t capacity) : capacity_(capacity) {}
  void Append(const char* text, std::size_t length) {
    const std::size_t room = capacity_ - length_;
    const std::size_t taken = length < room ? length : room;
    std::memcpy(buffer_ + length_, text, taken);
    length_ += taken;
  }
  bool full() const { return length_ == capacity_; }
  const char* data() const { return buffer_; }
  std::size_t length() const { return length_; }

 private:
  char buffer_[kMessageTextSize];
  std::size_t capacity_;  // never above kMessageTextSize
  std::size_t length_ = 0;
};

}  // namespace

char* HostServices::CopyText(char* destination, const char* source) {
  if (!destination) return destination;
  const std::size_t capacity = CapacityAt(destination);
  if (!source) source = "";
  Store(destination, source, strnlen(source, capacity), capacity);
  return destination;
}

// Exactly two conversions are honoured: "%ld" (the first takes `first`, the
// second `second`, any further one is printed as it stands) and "%%". Every
// other '%' is copied as it is, so a stray conversion can never read an
// argument that was not passed.
int32_t HostServices::FormatText(char* destination, const char* format, int64_t first,
                                 int64_t second) {
  if (!destination) return 0;
  const std::size_t capacity = CapacityAt(destination);
  BoundedText text(capacity);
  const int64_t arguments[2] = {first, second};
  int used = 0;
  for (const char* at = format ? format : ""; *at && !text.full();) {
    if (at[0] == '%' && at[1] == '%') {
      text.Append("%", 1);
      at += 2;
    } else if (at[0] == '%' && at[1] == 'l' && at[2] == 'd' && used < 2) {
      char digits[24];
      const auto converted = std::to_chars(digits, digits + sizeof digits, arguments[used++]);
      text.Append(digits, static_cast<std::size_t>(converted.ptr - digits));
      at += 3;
    } else {
      text.Append(at, 1);
      ++at;
    }
  }
  return static_cast<int32_t>(Store(destination, text.data(), text.length(), capacity));
}

}  // namespace facetta::refhost
