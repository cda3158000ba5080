/*
 * Decides how many bytes the frames in flight may hold together and makes threads wait for their
 * part. ForRun sets the budget from the --memory text or from a share of the smallest room the
 * system reports. Take blocks until a frame's bytes fit, then returns a Share whose destructor
 * gives them back and wakes the waiters. The running total taken_ is touched only under the mutex,
 * and a Share points at its budget, which must outlive it.
 */
#include "tool/run/memory_budget.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

#include "tool/run/tool_error.h"
#include "util/address_space.h"

namespace facetta::run {

namespace {

// Room left for the codecs, the plug-in and whatever else the system runs.
constexpr double kShareOfAvailable = 0.8;

std::optional<std::size_t> MeminfoAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);) {
    if (!line.starts_with("MemAvailable:")) continue;
    std::size_t kilobytes = 0;
    // 13 is the length of "MemAvailable:". The spaces after it are skipped by hand because
    // from_chars accepts no leading blanks.
    const char* begin = line.data() + line.find_first_not_of(' ', 13);
    if (std::from_chars(begin, line.data() + line.size(), kilobytes).ec != std::errc{})
      return std::nullopt;
    return kilobytes * 1024;
  }
  return std::nullopt;
}

// Reads only the first word of the file; one that cannot be opened gives no number.
std::optional<std::size_t> ReadNumber(const std::string& path) {
  std::ifstream file(path);
  std::string text;
  if (!(file >> text)) return std::nullopt;
  std::size_t value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{})
    return std::nullopt;  // "max": no limit
  return value;
}

// A container's limit, which MemAvailable does not show.
std::optional<std::size_t> ControlGroupRoom() {
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    // The "0::" line belongs to the unified cgroup hierarchy: "0::/a/b" leads to
    // /sys/fs/cgroup/a/b.
    if (!line.starts_with("0::")) continue;
    const std::string folder = "/sys/fs/cgroup" + line.substr(3);
    const auto limit = ReadNumber(folder + "/memory.max");
    const auto used = ReadNumber(folder + "/memory.current");
    if (!limit || !used) return std::nullopt;
    // Use can exceed the limit, and the unsigned difference would then wrap to a huge room.
    return *limit > *used ? *limit - *used : 0;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> ParseMemorySize(std::string_view text) {
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Written as !(number > 0) so that "nan", which from_chars reads, is refused too; "inf" falls to
  // the upper bound below.
  if (error != std::errc{} || !(number > 0) || end == text.data()) return std::nullopt;
  std::string unit(end, text.data() + text.size());
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "1.5GiB" becomes "GIB", then "G", and gives 1610612736 bytes. A lone "B" is kept, as it means
  // bytes.
  if (unit.ends_with("IB"))
    unit.erase(unit.size() - 2);
  else if (unit.size() > 1 && unit.ends_with("B"))
    unit.pop_back();
  double scale = 1;
  if (unit.empty() || unit == "B") {
  } else if (unit == "K") {
    scale = 1024.0;
  } else if (unit == "M") {
    scale = 1024.0 * 1024;
  } else if (unit == "G") {
    scale = 1024.0 * 1024 * 1024;
  } else if (unit == "T") {
    scale = 1024.0 * 1024 * 1024 * 1024;
  } else {
    return std::nullopt;
  }
  const double bytes = number * scale;
  // Checked before the cast, since converting a double that size_t cannot hold is undefined.
  if (bytes < 1 || bytes >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
    return std::nullopt;
  return static_cast<std::size_t>(bytes);
}

std::string MemorySizeText(std::size_t bytes) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Stops at the last unit, so 2048 TiB prints as "2048.0 TiB".
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

std::optional<std::size_t> AvailableMemory() {
  std::optional<std::size_t> room;
  // Under an address-space limit frames wait for room rather than each fail.
  for (const auto limit : {MeminfoAvailable(), ControlGroupRoom(), util::AddressSpaceLeft()}) {
    // A source that gave no reading is passed over instead of counting as zero.
    if (limit) room = room ? std::min(*room, *limit) : *limit;
  }
  return room;
}

MemoryBudget::MemoryBudget(std::size_t bytes, std::string what)
    : bytes_(bytes), what_(std::move(what)) {}

MemoryBudget MemoryBudget::ForRun(const std::optional<std::string>& limit) {
  if (limit) {
    const auto bytes = ParseMemorySize(*limit);
    if (!bytes) {
      throw ToolError(ExitCode::kUsage,
                      "--memory " + *limit + ": not a size; give one such as 4G, 512M or 1.5GiB");
    }
    return MemoryBudget(*bytes, "--memory " + *limit);
  }
  const auto available = AvailableMemory();
  if (!available) return MemoryBudget(std::numeric_limits<std::size_t>::max(), "no limit");
  // 10 GiB available makes a budget of 8 GiB, while a --memory limit is used whole. The object is
  // built directly in the caller's place, as its mutex can be neither copied nor moved.
  return MemoryBudget(static_cast<std::size_t>(static_cast<double>(*available) * kShareOfAvailable),
                      "the memory available");
}

int MemoryBudget::FramesAtOnce(std::size_t frameBytes, int threads) const {
  // A 4 GiB budget fits six frames of 600 MiB: 16 threads give 6, 4 threads give 4. A frame size
  // of 0 counts as 1 to avoid dividing by zero.
  const std::size_t fit = bytes_ / std::max<std::size_t>(frameBytes, 1);
  return static_cast<int>(
      std::clamp<std::size_t>(fit, 1, static_cast<std::size_t>(std::max(threads, 1))));
}

MemoryBudget::Share::~Share() {
  {
    std::lock_guard lock(budget_->mutex_);
    budget_->taken_ -= bytes_;
  }
  // Wakes all waiters, because they wait for different amounts and the first one woken might still
  // not fit.
  budget_->released_.notify_all();
}

MemoryBudget::Share MemoryBudget::Take(std::size_t bytes, const std::string& name) {
  if (bytes > bytes_) {
    throw ToolError(ExitCode::kOutOfMemory, name + ": out of memory: the frame needs about " +
                                                MemorySizeText(bytes) + ", more than " + what_ +
                                                " (" + MemorySizeText(bytes_) + ")");
  }
  std::unique_lock lock(mutex_);
  // A frame alone always starts, so the run goes on whatever the others need.
  released_.wait(lock, [&] { return taken_ == 0 || taken_ + bytes <= bytes_; });
  // Added under the same lock the wait checked with, so two frames cannot claim the same room.
  taken_ += bytes;
  return Share(*this, bytes);
}

}  // namespace facetta::run
