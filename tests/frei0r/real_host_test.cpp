// The adapter inside the real ffmpeg, melt and GStreamer, as a user runs them: every
// frame they write must hold the pixels `facetta render` writes for the same
// input and parameters.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imageio/image_file.h"
#include "tests/frei0r/frame_fixtures.h"
#include "tests/support/sanitizer_build.h"

namespace frei0r_test {
namespace {

namespace fs = std::filesystem;

// Empty when configuration found no such program or it is gone since;
// otherwise the command that starts it, in the environment the build needs.
std::string Program(const std::string& configured) {
  if (configured.empty() || configured.ends_with("-NOTFOUND")) return {};
  if (access(configured.c_str(), X_OK) != 0) return {};
  return std::string("env ") + FACETTA_TEST_HOST_ENVIRONMENT + " '" + configured + "'";
}

const std::string kFfmpeg = Program(FACETTA_TEST_FFMPEG);
const std::string kFfprobe = Program(FACETTA_TEST_FFPROBE);
const std::string kMelt = Program(FACETTA_TEST_MELT);
const std::string kGstLaunch = Program(FACETTA_TEST_GST_LAUNCH);

// One look four ways: frei0r's doubles as ffmpeg, melt and GStreamer take
// them, and the same values in the user units of `facetta render`.
struct Look {
  const char* ffmpegFilter;
  const char* meltProperties;
  const char* gstProperties;
  const char* toolOptions;
};

constexpr Look kDefaults{"frei0r=facetta", "", "", ""};
constexpr Look kOrangeFromTheRight{
    "frei0r=filter_name=facetta:filter_params=0.25|0.75|1/0.5/0.25|0.5",
    "0=0.25 1=0.75 2=#ff8040 3=0.5",
    "edge-thickness=0.25 light-angle=0.75 light-color-r=1 light-color-g=0.5 light-color-b=0.25 "
    "light-intensity=0.5",
    "--edge-thickness 0.125 --light-angle 90 --light-color 255,128,64 --light-intensity 0.5"};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Why a host cannot run these tests here, or empty.
std::string WhyNot(const std::string& program, const std::string& name,
                   const std::string& unusable = "") {
  if (program.empty()) {
    return name +
           " is not installed (scripts/install_deps.sh installs it); this host is not tested";
  }
  if (*FACETTA_TEST_HOST_UNUSABLE) {
    return name + " cannot load this build of the adapter: " + FACETTA_TEST_HOST_UNUSABLE;
  }
  return unusable;
}

class RealHosts : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("facetta-real-hosts-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Only the freshly built adapter, found the way hosts find it, and the
    // plug-in found the way the adapter finds it.
    setenv("FREI0R_PATH", fs::path(FACETTA_TEST_ADAPTER).parent_path().c_str(), 1);
    // GStreamer's list of elements, made for this test alone.
    setenv("GST_REGISTRY", Path("gst-registry.bin").c_str(), 1);
    unsetenv("MLT_FREI0R_PLUGIN_PATH");
    unsetenv("FACETTA_PLUGIN");
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder_);
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Runs a shell command, its output kept in a log that a failure shows.
  bool Run(const std::string& command) {
    const int status = std::system((command + " >" + Quoted(Path(kLog)) + " 2>&1").c_str());
    if (status == 0) return true;
    ADD_FAILURE() << command << "\nexited with status " << status << ":\n" << LastOutput();
    return false;
  }

  std::string LastOutput() const {
    std::ifstream in(Path(kLog));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool ToolRender(const std::string& in, const std::string& out, const Look& look) {
    return Run(std::string("env ") + FACETTA_TEST_HOST_ENVIRONMENT + " " +
               Quoted(FACETTA_TEST_TOOL) + " render " + Quoted(in) + " " + Quoted(out) +
               " --plugin " + Quoted(FACETTA_TEST_PLUGIN) + " " + look.toolOptions);
  }

  void WritePattern(int32_t width, int32_t height, int seed, const std::string& path) {
    facetta::imageio::WriteImageFile(PatternImage(width, height, seed), path);
  }

  // Both files decoded the same way, so only their pixels are compared.
  void ExpectSamePixels(const std::string& got, const std::string& want) {
    ASSERT_TRUE(fs::exists(got)) << got << " was not written";
    const facetta::refhost::Image gotImage = facetta::imageio::ReadImageFile(got);
    const facetta::refhost::Image wantImage = facetta::imageio::ReadImageFile(want);
    EXPECT_EQ(gotImage.width(), wantImage.width()) << got;
    EXPECT_EQ(FirstDifference(RgbaBytes(gotImage), RgbaBytes(wantImage), wantImage.width()), "")
        << got << " against " << want;
  }

  // Frames 1 to `count` of `prefix`NNNN.png against the tool's tool.NNNN.png.
  void ExpectSameFrames(const std::string& prefix, int count) {
    for (int frame = 1; frame <= count; ++frame) {
      char number[16];
      std::snprintf(number, sizeof number, "%04d.png", frame);
      ExpectSamePixels(Path(prefix + number), Path(std::string("tool.") + number));
    }
  }

  static constexpr char kLog[] = "command.log";
  fs::path folder_;
};

TEST_F(RealHosts, FfmpegFramesMatchTheTool) {
  if (const std::string why = WhyNot(kFfmpeg, "ffmpeg"); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* name;
    int32_t width, height;
    Look look;
    std::string filters;
  } cases[] = {
      {"a width that is a multiple of 16, defaults", 96, 64, kDefaults, kDefaults.ffmpegFilter},
      {"a width that is a multiple of 16, parameters", 96, 64, kOrangeFromTheRight,
       kOrangeFromTheRight.ffmpegFilter},
      // ffmpeg pads the rows it hands a frei0r filter to a multiple of 16.
      {"width 97, padded with clear pixels and cropped back", 97, 61, kOrangeFromTheRight,
       std::string("format=rgba,pad=ceil(iw/16)*16:ih:0:0:color=black@0,") +
           kOrangeFromTheRight.ffmpegFilter + ",crop=97:ih:0:0"},
  };
  for (int seed = 0; const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Path("in.png"), out = Path("ffmpeg.png"), want = Path("tool.png");
    WritePattern(c.width, c.height, seed++, in);
    ASSERT_TRUE(Run(kFfmpeg + " -nostdin -v error -y -i " + Quoted(in) + " -vf " +
                    Quoted(c.filters) + " -pix_fmt rgba -frames:v 1 -update 1 " + Quoted(out)));
    ASSERT_TRUE(ToolRender(in, want, c.look));
    ExpectSamePixels(out, want);
  }
}

TEST_F(RealHosts, FfmpegSequenceMatchesTheTool) {
  if (const std::string why = WhyNot(kFfmpeg, "ffmpeg"); !why.empty()) GTEST_SKIP() << why;
  constexpr int kFrames = 3;
  for (int frame = 1; frame <= kFrames; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "in.%04d.png", frame);
    WritePattern(80, 48, frame, Path(name));
  }
  ASSERT_TRUE(Run(kFfmpeg + " -nostdin -v error -y -i " + Quoted(Path("in.%04d.png")) + " -vf " +
                  Quoted(kOrangeFromTheRight.ffmpegFilter) + " -pix_fmt rgba " +
                  Quoted(Path("ffmpeg_%04d.png"))));
  ASSERT_TRUE(ToolRender(Path("in.%04d.png"), Path("tool.%04d.png"), kOrangeFromTheRight));
  ExpectSameFrames("ffmpeg_", kFrames);
  EXPECT_FALSE(fs::exists(Path("ffmpeg_0004.png")));
}

// The command the README gives for a video clip.
TEST_F(RealHosts, FfmpegGivesAClipTheLook) {
  if (const std::string why = WhyNot(kFfmpeg, "ffmpeg"); !why.empty()) GTEST_SKIP() << why;
  const std::string clip = Path("clip.mp4"), bevelled = Path("clip-bevelled.mp4");
  ASSERT_TRUE(Run(kFfmpeg +
                  " -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=1"
                  " -pix_fmt yuv420p " +
                  Quoted(clip)));
  ASSERT_TRUE(Run(kFfmpeg + " -nostdin -v error -y -i " + Quoted(clip) +
                  " -vf 'frei0r=filter_name=facetta:filter_params=0.2|0.333333|1/1/1|0.4'"
                  " -pix_fmt yuv420p -c:a copy " +
                  Quoted(bevelled)));
  EXPECT_GT(fs::file_size(bevelled), 0u);
}

// Inside ffmpeg under address-space limits, from the smallest at which ffmpeg
// renders the frame without the filter: the filter renders right, or refuses
// an instance with its own line; it never crashes or hangs the host.
TEST_F(RealHosts, FfmpegUnderAddressSpaceLimits) {
  if (const std::string why = WhyNot(kFfmpeg, "ffmpeg"); !why.empty()) GTEST_SKIP() << why;
  if (facetta::test::kAddressSanitizer || facetta::test::kThreadSanitizer) {
    GTEST_SKIP() << "address space taken by a sanitizer";
  }
  const std::string in = Path("in.png"), out = Path("ffmpeg.png"), want = Path("tool.png");
  WritePattern(1920, 1080, 7, in);
  ASSERT_TRUE(ToolRender(in, want, kDefaults));
  // One thread of ffmpeg's own, so that its threads do not take what the filter is given.
  const auto ffmpegWithin = [&](long kib, const std::string& filter) {
    const std::string command =
        "ulimit -v " + std::to_string(kib) + " && timeout -k 5 60 " + kFfmpeg +
        " -nostdin -v warning -y -threads 1 -filter_threads 1 -i " + Quoted(in) + " -vf " + filter +
        " -threads 1 -pix_fmt rgba -frames:v 1 -update 1 " + Quoted(out) + " >" +
        Quoted(Path(kLog)) + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  constexpr long kMiB = 1024;
  long fails = 64 * kMiB, renders = 4096 * kMiB;
  ASSERT_EQ(ffmpegWithin(renders, "null"), 0) << LastOutput();
  while (renders - fails > 8 * kMiB) {
    const long middle = (fails + renders) / 2;
    (ffmpegWithin(middle, "null") == 0 ? renders : fails) = middle;
  }
  for (const long above : {0L, 8L, 16L, 48L, 128L, 384L}) {
    const long limit = renders + above * kMiB;
    SCOPED_TRACE("ulimit -v " + std::to_string(limit));
    fs::remove(out);
    const int code = ffmpegWithin(limit, Quoted(kDefaults.ffmpegFilter));
    const std::string log = LastOutput();
    // timeout's own codes: 124 for a run it ended, 128 + N for a signal.
    EXPECT_TRUE(code >= 0 && code != 124 && code < 128) << code << "\n" << log;
    if (code == 0) {
      ExpectSamePixels(out, want);
    } else if (log.find("Impossible to load frei0r instance") != std::string::npos) {
      EXPECT_NE(log.find("facetta: out of memory for frames of 1920x1080 pixels"),
                std::string::npos)
          << log;
    }
  }
}

TEST_F(RealHosts, MeltFramesMatchTheTool) {
  if (const std::string why = WhyNot(kMelt, "melt", FACETTA_TEST_MELT_UNUSABLE); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // melt exits 0 even when a filter fails to load, so its list is looked at.
  ASSERT_TRUE(Run(kMelt + " -query filters"));
  ASSERT_NE(LastOutput().find("frei0r.facetta"), std::string::npos) << LastOutput();

  const struct {
    const char* name;
    int32_t width, height;
    Look look;
  } cases[] = {
      {"defaults", 96, 64, kDefaults},
      {"parameters, at a width that is no multiple of 16", 97, 61, kOrangeFromTheRight},
  };
  for (int seed = 0; const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Path("in.png"), out = Path("melt.png"), want = Path("tool.png");
    const std::string profile = Path("profile");
    WritePattern(c.width, c.height, seed++, in);
    // Without a profile of the image's own size melt scales it to 720x576.
    std::ofstream(profile) << "description=frame size\nwidth=" << c.width << "\nheight=" << c.height
                           << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                              "display_aspect_num="
                           << c.width << "\ndisplay_aspect_den=" << c.height
                           << "\nframe_rate_num=25\nframe_rate_den=1\ncolorspace=709\n";
    fs::remove(out);
    ASSERT_TRUE(Run(kMelt + " -quiet -profile " + Quoted(profile) + " " + Quoted("pixbuf:" + in) +
                    " out=0 -filter frei0r.facetta " + c.look.meltProperties + " -consumer " +
                    Quoted("avformat:" + out) + " vcodec=png pix_fmt=rgba real_time=0 update=1"));
    ASSERT_TRUE(ToolRender(in, want, c.look));
    ExpectSamePixels(out, want);
  }
}

// The profile shipped for melt and the README's command with it: a clip of
// that size keeps its size and frames, and a still of that size comes out as
// `facetta render` writes it, unscaled.
TEST_F(RealHosts, MeltRendersAClipWithTheShippedProfile) {
  for (const auto& [program, name] :
       {std::pair{kMelt, "melt"}, {kFfmpeg, "ffmpeg"}, {kFfprobe, "ffprobe"}}) {
    const std::string why =
        WhyNot(program, name, program == kMelt ? FACETTA_TEST_MELT_UNUSABLE : "");
    if (!why.empty()) GTEST_SKIP() << why;
  }
  const std::string profile = Quoted(FACETTA_TEST_MELT_PROFILE);
  ASSERT_TRUE(Run("cd " + Quoted(folder_.string()) + " && " + kFfmpeg +
                  " -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=0.4"
                  " -pix_fmt yuv420p clip.mp4"));
  ASSERT_TRUE(Run("cd " + Quoted(folder_.string()) + " && " + kMelt + " -quiet -profile " +
                  profile +
                  " clip.mp4 -filter frei0r.facetta -consumer avformat:clip-bevelled.mp4"
                  " vcodec=libx264 pix_fmt=yuv420p real_time=0"));
  ASSERT_TRUE(Run(kFfprobe +
                  " -v error -select_streams v:0 -count_frames -show_entries"
                  " stream=width,height,nb_read_frames -of csv=p=0 " +
                  Quoted(Path("clip-bevelled.mp4"))));
  EXPECT_EQ(LastOutput(), "1920,1080,10\n");

  const std::string in = Path("still.png"), out = Path("melt.png"), want = Path("tool.png");
  WritePattern(1920, 1080, 3, in);
  ASSERT_TRUE(Run(kMelt + " -quiet -profile " + profile + " " + Quoted("pixbuf:" + in) +
                  " out=0 -filter frei0r.facetta " + kOrangeFromTheRight.meltProperties +
                  " -consumer " + Quoted("avformat:" + out) +
                  " vcodec=png pix_fmt=rgba real_time=0 update=1"));
  ASSERT_TRUE(ToolRender(in, want, kOrangeFromTheRight));
  ExpectSamePixels(out, want);
}

// GStreamer hands frei0r packed rows at every width, so frames of any width
// come out as `facetta render` writes them, bit for bit.
TEST_F(RealHosts, GstreamerFramesMatchTheToolAtEveryWidth) {
  if (const std::string why = WhyNot(kGstLaunch, "gst-launch-1.0"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  constexpr int kFrames = 2;
  for (int seed = 0; const int32_t width : {97, 200, 853, 1280}) {
    for (const Look& look : {kDefaults, kOrangeFromTheRight}) {
      SCOPED_TRACE("width " + std::to_string(width) + ", " + look.toolOptions);
      for (const auto& entry : fs::directory_iterator(folder_)) {
        if (entry.path().extension() == ".png") fs::remove(entry.path());
      }
      for (int frame = 1; frame <= kFrames; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "in.%04d.png", frame);
        WritePattern(width, 37, seed++, Path(name));
      }
      ASSERT_TRUE(Run(kGstLaunch + " -q multifilesrc location=" + Quoted(Path("in.%04d.png")) +
                      " index=1 stop-index=" + std::to_string(kFrames) +
                      " caps=image/png,framerate=25/1 ! pngdec ! videoconvert ! "
                      "frei0r-filter-facetta " +
                      look.gstProperties + " ! videoconvert ! pngenc ! multifilesink index=1 " +
                      "location=" + Quoted(Path("gst.%04d.png"))));
      ASSERT_TRUE(ToolRender(Path("in.%04d.png"), Path("tool.%04d.png"), look));
      ExpectSameFrames("gst.", kFrames);
    }
  }
}

}  // namespace
}  // namespace frei0r_test
