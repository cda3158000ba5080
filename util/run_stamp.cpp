/*
 * Builds the running process's stamp from its host name, a hash of boot id and pid namespace, its
 * pid and its start time from /proc, and caches it on first use. TemporaryName writes a stamp into
 * a file name and StampOfTemporaryName parses it back, so the two must agree on field order,
 * number bases and allowed characters. RunIsOver compares a parsed stamp with the cached one.
 */
#include "util/run_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace facetta::util {

namespace {

constexpr char kMarker[] = ".facetta-";
// A host name has at most 64 bytes; the rest of the stamp at most 71.
constexpr std::size_t kLongestHost = 64;

std::string ReducedHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "host";
  std::string reduced;
  for (const char* c = name; *c && reduced.size() < kLongestHost; ++c) {
    const bool kept = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                      (*c >= '0' && *c <= '9') || *c == '-';
    // A '.' becomes '_', so "node7.farm" gives "node7_farm": the pattern in StampOfTemporaryName
    // accepts no dot in the host.
    reduced += kept ? *c : '_';
  }
  return reduced;
}

uint32_t Fnv1a(const std::string& bytes) {
  uint32_t hash = 2166136261u;
  for (const char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

// The kernel's boot and the process-id namespace: one pid names one process
// only within both.
uint32_t CurrentPlace() {
  std::string identity;
  std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), identity);
  struct stat pidNamespace {};
  if (stat("/proc/self/ns/pid", &pidNamespace) == 0) {
    identity +=
        ":" + std::to_string(pidNamespace.st_dev) + ":" + std::to_string(pidNamespace.st_ino);
  }
  return Fnv1a(identity);
}

// Succeeds only if the whole text is one number that fits the type: "12x", an empty text and an
// overflow all fail.
template <typename Number>
bool ParseNumber(const std::string& text, Number& number, int base) {
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  return failure == std::errc() && end == text.data() + text.size();
}

// Field 22 of /proc/PID/stat; the name in field 2 may hold spaces and
// parentheses, so the fields are counted from the last ')'.
std::optional<uint64_t> StartOf(int64_t pid, bool& noSuchProcess) {
  noSuchProcess = false;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    noSuchProcess = errno == ENOENT || errno == ESRCH;
    return std::nullopt;
  }
  char text[1024];
  const ssize_t length = read(file, text, sizeof text - 1);
  close(file);
  if (length <= 0) {
    // The process can end between open and read; the read then fails with ESRCH, which also counts
    // as gone.
    noSuchProcess = length < 0 && errno == ESRCH;
    return std::nullopt;
  }
  const std::string line(text, static_cast<std::size_t>(length));
  const std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(nameEnd + 1));
  std::string field;
  // The first field after the ')' is number 3, so the twentieth one read is field 22.
  for (int number = 3; number <= 22 && fields >> field; ++number) {
    uint64_t start = 0;
    if (number == 22 && ParseNumber(field, start, 10)) return start;
  }
  return std::nullopt;
}

struct Current {
  RunStamp stamp;
  bool told = false;
};

Current ReadCurrentRun() {
  const int64_t pid = getpid();
  bool gone = false;
  const std::optional<uint64_t> start = StartOf(pid, gone);
  return {RunStamp{ReducedHostName(), CurrentPlace(), pid, start.value_or(0)}, start.has_value()};
}

const Current& CurrentOnce() {
  static const Current current = ReadCurrentRun();
  return current;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

const RunStamp& CurrentRun() { return CurrentOnce().stamp; }

bool RunsCanBeTold() { return CurrentOnce().told; }

bool RunIsOver(const RunStamp& stamp) {
  const RunStamp& current = CurrentRun();
  // In another boot or namespace the same pid names an unrelated process, so /proc here proves
  // nothing and the run counts as live.
  if (!RunsCanBeTold() || stamp.host != current.host || stamp.place != current.place) return false;
  if (stamp.pid == current.pid) return stamp.start != current.start;
  bool noSuchProcess = false;
  const std::optional<uint64_t> start = StartOf(stamp.pid, noSuchProcess);
  // A different start means the pid was reused. With no start read, only a missing process proves
  // the end; a denied open, for one, does not.
  return start ? *start != stamp.start : noSuchProcess;
}

std::string TemporaryName(const std::string& outputName, const RunStamp& stamp, uint64_t serial,
                          std::size_t longestName) {
  char place[9];
  std::snprintf(place, sizeof place, "%08x", stamp.place);
  const std::string extension = std::filesystem::path(outputName).extension().string();
  const std::string tail = kMarker + stamp.host + "-" + place + "-" + std::to_string(stamp.pid) +
                           "-" + std::to_string(stamp.start) + "-" + std::to_string(serial) +
                           extension;
  // The 1 is the leading dot. With longestName 255 and a 60-byte tail, 194 bytes of the output
  // name fit.
  const std::size_t room = longestName > tail.size() + 1 ? longestName - tail.size() - 1 : 0;
  // The loop below steps back while the first dropped byte continues a UTF-8 character: cutting
  // "é" (C3 A9) to 1 byte keeps 0.
  std::size_t kept = std::min(room, outputName.size());
  while (kept > 0 && kept < outputName.size() && IsContinuationByte(outputName[kept])) --kept;
  return "." + outputName.substr(0, kept) + tail;
}

std::optional<RunStamp> StampOfTemporaryName(const std::string& name) {
  // The host may itself contain '-', so the fields after it settle where it ends:
  // "a-b-0000002a-17-900-3" gives host "a-b", place 42, pid 17, start 900.
  static const std::regex kStamp(
      R"(^\..*\.facetta-([A-Za-z0-9_-]+)-([0-9a-f]{8})-([0-9]+)-([0-9]+)-[0-9]+(\.[^.]*)?$)");
  std::smatch match;
  if (!std::regex_match(name, match, kStamp)) return std::nullopt;
  RunStamp stamp;
  stamp.host = match[1].str();
  if (!ParseNumber(match[2].str(), stamp.place, 16) ||
      !ParseNumber(match[3].str(), stamp.pid, 10) ||
      !ParseNumber(match[4].str(), stamp.start, 10)) {
    return std::nullopt;
  }
  return stamp;
}

}  // namespace facetta::util
