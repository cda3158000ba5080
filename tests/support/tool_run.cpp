#include "tests/support/tool_run.h"

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "refhost/effect_host.h"
#include "refhost/plugin_library.h"
#include "tests/support/session.h"
#include "tool/image_file.h"

extern char** environ;

namespace facetta_test {

namespace fs = std::filesystem;

// The tests' own image I/O stays on the calling thread, as the tool's does,
// so that a thread sanitizer sees only threads it can follow.
const bool kImageLibraryConfigured = (facetta_tool::ConfigureImageLibrary(), true);

std::vector<std::string> ToolRun::errLines() const {
  std::vector<std::string> lines;
  std::istringstream stream(err);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

namespace {

ToolRun Spawn(std::vector<std::string> words, const fs::path& folder, const std::string& input,
              bool search) {
  ScratchFolder capture;
  const std::string outPath = capture / "stdout";
  const std::string errPath = capture / "stderr";
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  ToolRun run;
  const int spawned = search ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                             : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << argv[0];
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = FileBytes(outPath);
  run.err = FileBytes(errPath);
  return run;
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments, const fs::path& folder,
                const std::string& input) {
  std::vector<std::string> words = {FACETTA_TOOL_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return Spawn(std::move(words), folder, input, false);
}

ToolRun RunProgram(const std::vector<std::string>& arguments, const fs::path& folder) {
  return Spawn(arguments, folder, "/dev/null", true);
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "facetta-tool-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  fs::remove_all(path_, error);
}

std::vector<std::string> ScratchFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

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
  spec.attribute("oiio:UnassociatedAlpha", 1);
  ASSERT_TRUE(output->open(path, spec)) << output->geterror();
  ASSERT_TRUE(output->write_image(OIIO::TypeDesc::UINT8, channels.values.data()));
  ASSERT_TRUE(output->close());
}

Channels ReadChannels(const std::string& path) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto input = OIIO::ImageInput::open(path, &config);
  Channels channels;
  if (!input) {
    ADD_FAILURE() << path << ": " << OIIO::geterror();
    return channels;
  }
  input->threads(1);
  const OIIO::ImageSpec& spec = input->spec();
  channels = {spec.width, spec.height, spec.nchannels, {}};
  channels.values.resize(static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels);
  EXPECT_TRUE(
      input->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, channels.values.data()));
  return channels;
}

StoredImage ReadStored(const std::string& path) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto input = OIIO::ImageInput::open(path, &config);
  StoredImage image;
  if (!input) {
    ADD_FAILURE() << path << ": " << OIIO::geterror();
    return image;
  }
  input->threads(1);
  const OIIO::ImageSpec& spec = input->spec();
  image.width = spec.width;
  image.height = spec.height;
  image.channels = spec.nchannels;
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

refhost::Image RenderedWithDefaults(const refhost::Image& input) {
  refhost::EffectHost host(Plugin());
  StartSession(host);
  refhost::Image output(input.extent());
  EXPECT_EQ(host.Render(input, output, host.DefaultValues()), 0);
  return output;
}

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace facetta_test
