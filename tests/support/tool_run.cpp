/*
 * Runs the tool or another program as a child process under a time limit, and makes, writes and
 * reads the images its tests need. A RunningTool starts the child in its constructor, with output
 * going to files in a capture folder; Ended collects the exit status or kills the child at the
 * deadline, and Wait polls Ended and then reads the files. An empty status_ with a positive pid_
 * means that the child has yet to be reaped, and only then may it be signalled. The image helpers
 * go between files, interleaved channels and the host's alpha-first pixels.
 */
#include "tests/support/tool_run.h"

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "imageio/image_file.h"
#include "refhost/effect_host.h"
#include "refhost/plugin_library.h"
#include "tests/support/session.h"

extern char** environ;

namespace facetta::test {

namespace fs = std::filesystem;

// The tests' own image I/O stays on the calling thread, as the tool's does,
// so that a thread sanitizer sees only threads it can follow.
// The test's own reading keeps to the calling thread, as the tool's module
// does, so that an address-space limit cannot hang the library's pool.
const bool kImageLibraryConfigured = [] {
  setenv("OPENIMAGEIO_THREADS", "1", 1);
  OIIO::attribute("exr_threads", -1);
  OIIO::attribute("threads", 1);
  return true;
}();

// A last line without a newline still counts, and empty output gives no lines.
std::vector<std::string> ToolRun::errLines() const {
  std::vector<std::string> lines;
  std::istringstream stream(err);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Puts the tool's own path in front of the arguments and starts it without a search of PATH.
RunningTool::RunningTool(const std::vector<std::string>& arguments, const fs::path& folder,
                         const ToolRunOptions& options)
    : RunningTool(
          [&] {
            std::vector<std::string> words = {FACETTA_TOOL_PATH};
            words.insert(words.end(), arguments.begin(), arguments.end());
            return words;
          }(),
          false, folder, options) {}

RunningTool::RunningTool(std::vector<std::string> words, bool searchPath, const fs::path& folder,
                         const ToolRunOptions& options)
    : options_(options), deadline_(std::chrono::steady_clock::now() + options.timeLimit) {
  const std::string outPath = capture_ / "stdout";
  const std::string errPath = capture_ / "stderr";
  // The shell sets the limit for the program alone; the test's own process,
  // which has the image library loaded too, would not fit under it.
  if (options.addressSpaceKiB > 0) {
    // The shell takes the word after its script as $0 and the rest as $@, so the program and its
    // arguments pass through unquoted and unsplit. Since exec replaces the shell, pid_ becomes the
    // program's own, and signals and the exit status are the program's too. The shell has a full
    // path, so no search is needed to start it.
    words.insert(words.begin(), {"/bin/sh", "-c",
                                 "ulimit -v " + std::to_string(options.addressSpaceKiB) +
                                     " && exec \"$0\" \"$@\""});
    searchPath = false;
  }
  // These pointers lead into the strings of words, which must not change from here until the child
  // has started; exec needs the null at the end.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // A limit on address space can be combined with these: the words then already start with the
  // shell, which inherits the limits set in the child.
  if (options.fileSizeKiB > 0 || options.openFiles > 0) {
    StartLimited(argv, envp, searchPath, folder, outPath, errPath);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order they are added. The files are opened before the change of folder,
  // so a relative input path starts from the test's working directory and not from the folder.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const int spawned =
      searchPath ? posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data())
                 : posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << argv[0];
    // A pid_ of -1 stands for no child: Ended then says true, Signal does nothing and Wait returns
    // a default ToolRun.
    pid_ = -1;
  }
}

// posix_spawn sets no resource limit, and the test's own process must not
// run under one: the child sets them between fork and exec, with only
// async-signal-safe calls, everything it needs made before the fork.
void RunningTool::StartLimited(const std::vector<char*>& argv, const std::vector<char*>& envp,
                               bool searchPath, const fs::path& folder, const std::string& outPath,
                               const std::string& errPath) {
  const std::string path = searchPath ? "" : argv[0];
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "cannot run " << argv[0];
    pid_ = -1;
    return;
  }
  // Only the child goes on from here. It must leave through exec or _exit, since a return would
  // run the rest of the test a second time, and a plain exit would run the test process's exit
  // handlers.
  if (pid_ > 0) return;
  const int in = open(options_.input.c_str(), O_RDONLY);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
      dup2(err, STDERR_FILENO) < 0 || chdir(folder.c_str()) != 0) {
    _exit(127);
  }
  // Nothing of the test's own stays open in the tool.
  close_range(3, ~0U, 0);
  // An ignored signal stays ignored across exec. With the default action, a write past the file
  // size limit ends the program unless it handles the signal itself.
  signal(SIGXFSZ, SIG_DFL);
  // Lowers the soft limit and keeps the hard one as it was. A value above the hard limit makes
  // setrlimit fail, and the child exits with 127.
  const auto limit = [](int resource, rlim_t value) {
    rlimit limited{};
    getrlimit(resource, &limited);
    limited.rlim_cur = value;
    if (setrlimit(resource, &limited) != 0) _exit(127);
  };
  if (options_.fileSizeKiB > 0)
    limit(RLIMIT_FSIZE, static_cast<rlim_t>(options_.fileSizeKiB) * 1024);
  // The three standard streams count towards this limit: 16 leaves room for 13 more descriptors.
  if (options_.openFiles > 0) limit(RLIMIT_NOFILE, static_cast<rlim_t>(options_.openFiles));
  if (searchPath) {
    execvpe(argv[0], argv.data(), envp.data());
  } else {
    execve(path.c_str(), argv.data(), envp.data());
  }
  // Reached only when exec failed, so the parent sees this as exit code 127.
  _exit(127);
}

// A child nobody waited for is killed and reaped, so that none outlives its test or stays behind
// as a zombie. Once status_ is set the system may give the number to another process, which must
// not be hit.
RunningTool::~RunningTool() {
  if (pid_ <= 0 || status_) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void RunningTool::Signal(int signal) const {
  if (pid_ > 0 && !status_) kill(pid_, signal);
}

// Checks without blocking. The deadline is enforced here and nowhere else, so a child may overrun
// it until someone asks. SIGKILL cannot be caught, which is why the second waitpid may block.
// Storing the status marks the child as reaped, and later calls return at once.
bool RunningTool::Ended() {
  if (pid_ <= 0 || status_) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() < deadline_) return false;
    timedOut_ = true;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  status_ = status;
  return true;
}

// Returns false only when the child has ended and the condition still does not hold. The time
// limit bounds the wait, since Ended kills the child when it is over.
bool RunningTool::WaitUntil(const std::function<bool()>& condition) {
  while (!condition()) {
    // Asked once more, because the child may have met the condition between the last test and its
    // end.
    if (Ended()) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

ToolRun RunningTool::Wait() {
  ToolRun run;
  if (pid_ <= 0) return run;
  while (!Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  run.timedOut = timedOut_;
  run.endedBySignal = WIFSIGNALED(*status_);
  // A death by signal is reported as a shell does it: SIGKILL, number 9, gives 137.
  run.exitCode = WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
  run.out = FileBytes(capture_ / "stdout");
  run.err = FileBytes(capture_ / "stderr");
  if (run.timedOut) ADD_FAILURE() << "the program ran longer than its time limit and was killed";
  return run;
}

ToolRun RunTool(const std::vector<std::string>& arguments, const fs::path& folder,
                const ToolRunOptions& options) {
  return RunningTool(arguments, folder, options).Wait();
}

ToolRun RunTool(const std::vector<std::string>& arguments, const fs::path& folder,
                const std::string& input) {
  ToolRunOptions options;
  options.input = input;
  return RunTool(arguments, folder, options);
}

// The first argument is the program, looked up in PATH.
ToolRun RunProgram(const std::vector<std::string>& arguments, const fs::path& folder) {
  return RunningTool(arguments, true, folder, {}).Wait();
}

// Values depend on position, channel and seed alone, so the same call gives the same image. With
// seed 0, the pixel at x = 2, y = 1 has 74 + 11 + 85 = 170 in channel 1 and, of four channels,
// kAlphas[5] = 64 as alpha. Colour is not held below alpha, as it would be if premultiplied.
Channels PatternChannels(int width, int height, int count, int seed) {
  static const uint8_t kAlphas[] = {0, 1, 2, 3, 7, 64, 128, 254, 255, 255, 255, 255};
  Channels channels{width, height, count, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < count; ++c) {
        const bool alpha = count == 4 && c == 3;
        const int value = alpha ? kAlphas[(x + 3 * y + seed) % std::size(kAlphas)]
                                : (x * 37 + y * 11 + c * 85 + seed * 13) % 256;
        channels.values.push_back(static_cast<uint8_t>(value));
      }
    }
  }
  return channels;
}

void WriteChannels(const std::string& path, const Channels& channels) {
  auto output = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(output) << path;
  output->threads(1);
  OIIO::ImageSpec spec(channels.width, channels.height, channels.count, OIIO::TypeDesc::UINT8);
  // Declares the colour as not multiplied by alpha, so that the library does not take it for
  // premultiplied.
  spec.attribute("oiio:UnassociatedAlpha", 1);
  ASSERT_TRUE(output->open(path, spec)) << output->geterror();
  ASSERT_TRUE(output->write_image(OIIO::TypeDesc::UINT8, channels.values.data()));
  // Closing can still write data, so its result counts as much as that of the write.
  ASSERT_TRUE(output->close());
}

namespace {

// The file as it stores its colour, straight where it is straight; a
// failure of the test when it does not open.
std::unique_ptr<OIIO::ImageInput> OpenStored(const std::string& path) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto input = OIIO::ImageInput::open(path, &config);
  if (!input) {
    ADD_FAILURE() << path << ": " << OIIO::geterror();
    return input;
  }
  input->threads(1);
  return input;
}

}  // namespace

// The library converts whatever type the file stores to 8 bits; ReadStored keeps the stored type.
// A file that does not open gives empty channels and a failed test.
Channels ReadChannels(const std::string& path) {
  const auto input = OpenStored(path);
  Channels channels;
  if (!input) return channels;
  const OIIO::ImageSpec& spec = input->spec();
  channels = {spec.width, spec.height, spec.nchannels, {}};
  channels.values.resize(static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels);
  EXPECT_TRUE(
      input->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, channels.values.data()));
  return channels;
}

// Reads the pixels once, in the file's own type, and derives the doubles from those bytes, so both
// describe the same read. Integer types are scaled in the conversion: an 8-bit 255 becomes 1.0.
StoredImage ReadStored(const std::string& path) {
  const auto input = OpenStored(path);
  StoredImage image;
  if (!input) return image;
  const OIIO::ImageSpec& spec = input->spec();
  image.width = spec.width;
  image.height = spec.height;
  image.channels = spec.nchannels;
  // The origin is where the stored pixels start; the display window is kept apart from it, as the
  // two may differ.
  image.origin = {spec.x, spec.y};
  image.display = {spec.full_x, spec.full_y, spec.full_width, spec.full_height};
  image.type = spec.format.c_str();
  image.format = input->format_name();
  image.bytes.resize(spec.image_bytes());
  EXPECT_TRUE(input->read_image(0, 0, 0, spec.nchannels, spec.format, image.bytes.data()))
      << input->geterror();
  image.values.resize(spec.image_pixels() * static_cast<std::size_t>(spec.nchannels));
  OIIO::convert_pixel_values(spec.format, image.bytes.data(), OIIO::TypeDesc::DOUBLE,
                             image.values.data(), static_cast<int>(image.values.size()));
  for (const OIIO::ParamValue& attribute : spec.extra_attribs) {
    image.metadata[attribute.name().string()] = spec.metadata_val(attribute);
  }
  return image;
}

// Needs four channels, with alpha last; the host's pixel has it first.
refhost::Image ImageOf(const Channels& rgba) {
  refhost::Image image(HostRect{0, 0, rgba.width, rgba.height});
  for (int y = 0; y < rgba.height; ++y) {
    for (int x = 0; x < rgba.width; ++x) {
      image.at(x, y) =
          Pixel8{rgba.at(x, y, 3), rgba.at(x, y, 0), rgba.at(x, y, 1), rgba.at(x, y, 2)};
    }
  }
  return image;
}

// The reverse of ImageOf. It reads from (0, 0), so the image's extent must start there.
Channels ChannelsOf(const refhost::Image& image) {
  Channels channels{image.width(), image.height(), 4, {}};
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const Pixel8& p = image.at(x, y);
      channels.values.insert(channels.values.end(), {p.red, p.green, p.blue, p.alpha});
    }
  }
  return channels;
}

// The output gets the input's extent, so the two can be compared pixel by pixel.
refhost::Image RenderedWithDefaults(const refhost::Image& input) {
  refhost::EffectHost host(Plugin());
  StartSession(host);
  refhost::Image output(input.extent());
  EXPECT_EQ(host.Render(input, output, host.DefaultValues()), 0);
  return output;
}

// A file that cannot be opened reads as an empty string, just like an empty one.
std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace facetta::test
