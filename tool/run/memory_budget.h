// How much memory the frames in flight may take together: a --memory limit,
// or most of what the system has available when the run starts. A frame
// takes its share before it decodes a pixel and waits while the others
// hold too much, so the thread count alone never decides the memory a run
// takes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace facetta::run {

// "4G", "512M", "1.5GiB", "800MB", "65536" (bytes); K, M, G and T count in 1024s.
std::optional<std::size_t> ParseMemorySize(std::string_view text);
// "1.5 GiB", "512 MiB".
std::string MemorySizeText(std::size_t bytes);

// The least of MemAvailable, what the process's control group still allows
// and what is left of its address space under a limit; none where none of
// them can be read.
std::optional<std::size_t> AvailableMemory();

class MemoryBudget {
 public:
  // `what` names the limit in messages ("--memory 4G").
  MemoryBudget(std::size_t bytes, std::string what);
  // The budget of a run: `limit` when given, else most of AvailableMemory().
  static MemoryBudget ForRun(const std::optional<std::string>& limit);

  std::size_t bytes() const { return bytes_; }
  // How many frames of `frameBytes` fit at once, at least one, at most `threads`.
  int FramesAtOnce(std::size_t frameBytes, int threads) const;

  // A frame's share, given back when it is destroyed.
  class Share {
   public:
    Share(MemoryBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    MemoryBudget* budget_;
    std::size_t bytes_;
  };
  // Waits until `bytes` fit beside the shares already taken. A frame that
  // needs more than the whole budget is an out-of-memory ToolError naming
  // `name`.
  Share Take(std::size_t bytes, const std::string& name);

 private:
  std::size_t bytes_;
  std::string what_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::size_t taken_ = 0;
};

}  // namespace facetta::run
