// What every test of the tool starts from: the built facetta executable run
// as a user runs it in a scratch folder, and image files written and read with
// OpenImageIO directly, channel by channel, so the tool's own conversions
// are what is under test.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "refhost/image.h"
#include "tests/support/scratch_folder.h"

namespace facetta::test {

struct ToolRun {
  // The exit code, or 128 + the signal that ended the process, as a shell
  // tells them.
  int exitCode = -1;
  bool endedBySignal = false;
  // Ended by the run's time limit, which only guards against a hang.
  bool timedOut = false;
  std::string out;
  std::string err;
  // stderr as lines, so a test can ask for exactly one.
  std::vector<std::string> errLines() const;
};

struct ToolRunOptions {
  // What the program reads on stdin.
  std::string input = "/dev/null";
  // "NAME=value" added to the test's own environment.
  std::vector<std::string> environment;
  // An address-space limit (ulimit -v) for the tool alone, in KiB.
  long addressSpaceKiB = 0;
  // A file-size limit (ulimit -f) for the tool alone, in KiB; SIGXFSZ is left
  // as a shell leaves it, ending the process unless the tool ignores it.
  long fileSizeKiB = 0;
  // An open-files limit (ulimit -n) for the tool alone; the tool starts
  // with only standard input, output and error open, as from a shell.
  int openFiles = 0;
  // A run that takes longer is killed and fails the test; no test measures time.
  std::chrono::seconds timeLimit{300};
};

// The built tool started with `arguments` in `folder`; it is killed if still
// running when the object goes.
class RunningTool {
 public:
  RunningTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
              const ToolRunOptions& options = {});
  // Another program, `words` its name (found on PATH) and arguments.
  RunningTool(std::vector<std::string> words, bool searchPath, const std::filesystem::path& folder,
              const ToolRunOptions& options);
  ~RunningTool();
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  void Signal(int signal) const;
  // Polls `condition` until it holds; false when the tool ended first or
  // the time limit passed.
  bool WaitUntil(const std::function<bool()>& condition);
  // Waits for the end, at most the time limit.
  ToolRun Wait();

 private:
  // Forks the child that sets the limits of `options_` on itself and runs `argv`.
  void StartLimited(const std::vector<char*>& argv, const std::vector<char*>& envp, bool searchPath,
                    const std::filesystem::path& folder, const std::string& outPath,
                    const std::string& errPath);
  // Whether the tool has ended, its status kept.
  bool Ended();

  ScratchFolder capture_;
  ToolRunOptions options_;
  std::chrono::steady_clock::time_point deadline_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool timedOut_ = false;
};

// Runs the built tool with `arguments` in `folder`.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                const ToolRunOptions& options);
// The same with stdin from `input` (nothing by default).
ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::filesystem::path& folder = std::filesystem::current_path(),
                const std::string& input = "/dev/null");

// Runs another program (found on PATH) the same way: oiiotool, convert.
ToolRun RunProgram(const std::vector<std::string>& arguments, const std::filesystem::path& folder);

// Interleaved 8-bit channels as a file stores them.
struct Channels {
  int width = 0;
  int height = 0;
  int count = 0;
  std::vector<uint8_t> values;
  uint8_t at(int x, int y, int channel) const {
    return values[(static_cast<std::size_t>(y) * width + x) * count + channel];
  }
};

// A test pattern: every channel different from its neighbours and from the
// other channels, alpha running through 0, 1 and other low values.
Channels PatternChannels(int width, int height, int count, int seed = 0);

void WriteChannels(const std::string& path, const Channels& channels);
Channels ReadChannels(const std::string& path);

// A file's pixels as it stores them: its own data type, its own alpha
// convention, its own channels; and its metadata.
struct StoredImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::array<int, 2> origin{};   // of the pixel data
  std::array<int, 4> display{};  // x, y, width, height
  std::string type;              // "uint8", "half", ...
  std::vector<std::byte> bytes;
  std::vector<double> values;                   // the same, 0..1 scale
  std::string format;                           // "png", "openexr", ...
  std::map<std::string, std::string> metadata;  // name: value as text
  double at(int x, int y, int channel) const {
    return values[(static_cast<std::size_t>(y) * width + x) * channels + channel];
  }
};
StoredImage ReadStored(const std::string& path);

// The ARGB world a host makes of RGBA channels, written out by hand here,
// and back.
refhost::Image ImageOf(const Channels& rgba);
Channels ChannelsOf(const refhost::Image& image);

// What the plug-in makes of `input` with its own defaults, by a host in memory.
refhost::Image RenderedWithDefaults(const refhost::Image& input);

std::string FileBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

inline const char* PluginPath() { return FACETTA_PLUGIN_PATH; }

}  // namespace facetta::test
