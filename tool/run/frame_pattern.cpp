#include "tool/run/frame_pattern.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <unordered_set>

#include "tool/run/tool_error.h"
#include "util/resource_limits.h"

namespace facetta::run {

namespace {

namespace fs = std::filesystem;

// More than this in one run is a typing mistake, not a sequence.
constexpr long long kLargestFrameCount = 1000000;

[[noreturn]] void RefusePattern(const std::string& text, const std::string& why) {
  throw ToolError(ExitCode::kUsage, text + ": " + why);
}

struct Placeholder {
  std::size_t begin = 0;
  std::size_t end = 0;
  int digits = 0;
};

constexpr char kDigitMarks[] = "#@";

// The placeholders of `text` from `from` on: runs of '#' and '@' (one digit
// each) and printf "%d" or "%0Nd".
std::vector<Placeholder> FindPlaceholders(const std::string& text, std::size_t from) {
  std::vector<Placeholder> found;
  for (std::size_t at = from; at < text.size();) {
    if (text[at] == '#' || text[at] == '@') {
      const std::size_t end = std::min(text.find_first_not_of(kDigitMarks, at), text.size());
      found.push_back({at, end, static_cast<int>(end - at)});
      at = end;
    } else if (text[at] == '%') {
      static const std::regex kPrintf("%(0([1-9][0-9]?))?d");
      std::smatch match;
      const auto from = text.begin() + static_cast<std::ptrdiff_t>(at);
      if (!std::regex_search(from, text.end(), match, kPrintf,
                             std::regex_constants::match_continuous)) {
        RefusePattern(text, "a '%' that is not a frame number (%d or %04d)");
      }
      const int digits = match[2].matched ? std::stoi(match[2].str()) : 0;
      found.push_back({at, at + static_cast<std::size_t>(match.length()), digits});
      at += static_cast<std::size_t>(match.length());
    } else {
      ++at;
    }
  }
  return found;
}

// One item of a frame range, as the grammar above has it: N, A-B, A-BxS
// (every S-th from A) or A-ByS (the frames A-BxS leaves out). A negative step
// counts down from the larger end; a step of 0 is 1.
void AppendRange(const std::string& item, std::vector<int>& frames) {
  static const std::regex kParts("(-?[0-9]+)(?:-(-?[0-9]+)(?:([xy])(-?[0-9]+))?)?");
  std::smatch match;
  if (!std::regex_match(item, match, kParts)) return;
  const long long first = std::stoll(match[1].str());
  const long long last = match[2].matched ? std::stoll(match[2].str()) : first;
  long long step = match[4].matched ? std::stoll(match[4].str()) : 1;
  const bool complement = match[3].matched && match[3].str() == "y";
  if (step == 0) step = 1;
  long long from = first;
  long long to = last;
  if (step < 0) {
    step = -step;
    from = std::max(first, last);
    to = std::min(first, last);
  }
  const long long direction = from <= to ? 1 : -1;
  for (long long frame = from;; frame += direction) {
    const bool selected = std::llabs(frame - from) % step == 0;
    if (selected != complement) frames.push_back(static_cast<int>(frame));
    if (frame == to) break;
  }
}

}  // namespace

std::optional<FramePattern> FramePattern::Parse(const std::string& text) {
  const std::size_t slash = text.rfind('/');
  // A folder that exists is the folder it names, '#' and '%' included.
  std::error_code error;
  const bool folderExists =
      slash != std::string::npos && fs::is_directory(text.substr(0, slash + 1), error);
  const std::vector<Placeholder> placeholders =
      FindPlaceholders(text, folderExists ? slash + 1 : 0);
  if (placeholders.empty()) return std::nullopt;
  if (placeholders.size() > 1) RefusePattern(text, "more than one frame number placeholder");
  const Placeholder& frame = placeholders.front();
  if (slash != std::string::npos && slash > frame.begin) {
    RefusePattern(text, "the frame number must be in the file name, not a folder name");
  }
  FramePattern pattern;
  pattern.text_ = text;
  pattern.before_ = text.substr(0, frame.begin);
  pattern.after_ = text.substr(frame.end);
  const std::size_t nameBegin = slash == std::string::npos ? 0 : slash + 1;
  pattern.folder_ = slash == std::string::npos ? "." : text.substr(0, nameBegin);
  pattern.prefix_ = text.substr(nameBegin, frame.begin - nameBegin);
  pattern.suffix_ = text.substr(frame.end);
  pattern.digits_ = frame.digits;
  pattern.hashes_ =
      static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(frame.begin),
                                  text.begin() + static_cast<std::ptrdiff_t>(frame.end), '#'));
  return pattern;
}

std::string FramePattern::FileFor(int frame) const {
  // As printf's %0Nd writes it: a minus sign counts towards the width.
  char number[24];
  std::snprintf(number, sizeof number, "%0*d", digits_, frame);
  return before_ + number + after_;
}

std::vector<FramePattern::NumberedFile> FramePattern::NumberedFiles() const {
  // The folder is listed here rather than by OpenImageIO's scan, which turns
  // the name into a regular expression without escaping every special
  // character ("a+b.####.png" would find nothing).
  std::vector<NumberedFile> files;
  std::error_code error;
  for (fs::directory_iterator entry(folder_, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.size() <= prefix_.size() + suffix_.size() || !name.starts_with(prefix_) ||
        !name.ends_with(suffix_)) {
      continue;
    }
    const char* first = name.data() + prefix_.size();
    const char* last = name.data() + name.size() - suffix_.size();
    int frame = 0;
    const auto [stop, failure] = std::from_chars(first, last, frame);
    if (failure != std::errc() || stop != last) continue;
    if (!fs::is_regular_file(entry->path(), error)) continue;
    files.push_back({frame, name});
  }
  // A folder that could not be listed for want of a descriptor holds frames
  // all the same.
  if (util::IsOutOfDescriptors(error.value())) {
    throw ToolError(ExitCode::kOutOfMemory, folder_ +
                                                ": cannot list the frames: " + error.message() +
                                                util::DescriptorLimitNote(error.value()));
  }
  std::sort(files.begin(), files.end(),
            [](const NumberedFile& a, const NumberedFile& b) { return a.frame < b.frame; });
  return files;
}

std::vector<int> FramePattern::FramesOnDisk() const {
  std::vector<int> frames;
  for (const NumberedFile& file : NumberedFiles()) {
    if (fs::path(FileFor(file.frame)).filename() == file.name) frames.push_back(file.frame);
  }
  return frames;
}

std::string FramePattern::NoFramesMessage(const std::optional<std::string>& frameRange) const {
  const std::string example = fs::path(FileFor(digits_ > 1 ? 1 : 7)).filename().string();
  const std::string folder = folder_ == "." ? "the current folder" : folder_;
  std::string message =
      text_ + (frameRange ? ": none of frames " + *frameRange : ": no frames") +
      " found: looked in " + folder + " for " + prefix_ + "<frame>" + suffix_ +
      ", the frame number " +
      (digits_ > 1 ? "zero-padded to " + std::to_string(digits_) + " digits" : "unpadded") +
      " (such as " + example + ")";
  const std::vector<NumberedFile> files = NumberedFiles();
  if (files.empty()) return message;
  // Another padding names them: that of the first one, or none.
  const std::string& first = files.front().name;
  const std::size_t length = first.size() - prefix_.size() - suffix_.size();
  const bool padded = first[prefix_.size()] == '0' || first[prefix_.size()] == '-';
  const std::string marks(padded ? length : 1, '#');
  const std::string printf = padded ? "%0" + std::to_string(length) + "d" : "%d";
  message += "; there " + (files.size() == 1 ? "is " + first
                                             : "are " + std::to_string(files.size()) + " files, " +
                                                   first + " to " + files.back().name);
  if (hashes_ > 0 && padded && length == 4 * static_cast<std::size_t>(hashes_)) {
    message += ", which oiiotool finds, as it reads '#' as four digits; here each '#' is one";
  }
  return message + "; for " + (files.size() == 1 ? "it" : "them") + " write " + prefix_ + marks +
         suffix_ + " or " + prefix_ + printf + suffix_;
}

std::vector<int> ParseFrameRange(const std::string& text) {
  // OpenImageIO expands the ranges, but takes "1-5abc" for "1-5" and "1..3"
  // for "1"; its grammar is checked here first, and the size of what it makes.
  static const std::regex kItem("(-?[0-9]{1,9})(?:-(-?[0-9]{1,9})(?:[xy]-?[0-9]{1,9})?)?");
  const auto refuse = [&](const std::string& why) -> std::vector<int> {
    throw ToolError(ExitCode::kUsage, "--frames " + text + ": " + why);
  };
  long long count = 0;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = text.find(',', begin);
    const std::string item = text.substr(begin, comma - begin);
    std::smatch match;
    if (!std::regex_match(item, match, kItem)) {
      return refuse("not a frame range (such as 1-240, 1,5,9 or 1-240x2)");
    }
    const long long first = std::stoll(match[1].str());
    const long long last = match[2].matched ? std::stoll(match[2].str()) : first;
    count += std::max(first, last) - std::min(first, last) + 1;
    if (count > kLargestFrameCount) return refuse("more than a million frames");
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  std::vector<int> frames;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    AppendRange(text.substr(at, comma - at), frames);
    at = comma + 1;
  }
  if (frames.empty()) return refuse("selects no frame");
  // A frame named twice would have two renders race for one output file.
  std::vector<int> unique;
  std::unordered_set<int> seen;
  for (const int frame : frames) {
    if (seen.insert(frame).second) unique.push_back(frame);
  }
  return unique;
}

std::string FrameRangeText(const std::vector<int>& frames) {
  // Enough runs to show a gap or two; a message stays one readable line.
  constexpr std::size_t kMostRuns = 6;
  std::string text;
  std::size_t runs = 0;
  for (std::size_t first = 0; first < frames.size();) {
    std::size_t last = first;
    while (last + 1 < frames.size() && frames[last + 1] == frames[last] + 1) ++last;
    if (runs == kMostRuns) {
      return text + ",... (" + std::to_string(frames.size()) + " frames in all, to " +
             std::to_string(frames.back()) + ")";
    }
    if (!text.empty()) text += ',';
    text += std::to_string(frames[first]);
    if (last > first) text += "-" + std::to_string(frames[last]);
    ++runs;
    first = last + 1;
  }
  return text;
}

}  // namespace facetta::run
