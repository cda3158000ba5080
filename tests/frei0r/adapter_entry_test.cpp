// The built adapter seen as a frei0r host sees it: its entry points called
// directly, renders compared with the plug-in driven through refhost.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "refhost/fixed_text.h"
#include "refhost/parameter_slots.h"
#include "tests/frei0r/adapter_module.h"
#include "tests/frei0r/frame_fixtures.h"

namespace frei0r_test {
namespace {

// Loaded on the first call and kept until the program ends, so the tests that use it share one
// module and whatever state it holds. The load-failure test makes its own AdapterModule instead.
AdapterModule& Adapter() {
  static AdapterModule module(FACETTA_TEST_ADAPTER);
  return module;
}

// A host's session: f0r_init at the start, f0r_deinit at the end.
class Frei0rAdapter : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(adapter.loaded());
    adapter.init();
  }
  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, when deinit may still be a null
    // pointer.
    if (adapter.loaded()) adapter.deinit();
  }

  // One frame through f0r_update, in frei0r's aligned 32-bit words.
  std::vector<uint8_t> Update(f0r_instance_t instance, const facetta::refhost::Image& input) {
    const std::vector<uint8_t> rgba = RgbaBytes(input);
    // The output starts as 0xA5 bytes, so a pixel that f0r_update leaves unwritten stands out
    // instead of passing as clear black. Copying with memcpy keeps the byte order red, green,
    // blue, alpha, while the words supply the alignment.
    std::vector<uint32_t> in(rgba.size() / 4), out(rgba.size() / 4, 0xA5A5A5A5u);
    std::memcpy(in.data(), rgba.data(), rgba.size());
    adapter.update(instance, 0.0, in.data(), out.data());
    std::vector<uint8_t> result(rgba.size());
    std::memcpy(result.data(), out.data(), result.size());
    return result;
  }

  AdapterModule& adapter = Adapter();
};

// What frei0r is given for the four parameters, in the plug-in's order.
struct Frei0rValues {
  double thickness;
  double angle;
  f0r_param_color_t color;
  double intensity;
};

// Takes its own copy because f0r_param_t is a plain void pointer, to which the address of a const
// member would not convert.
void SetAll(AdapterModule& adapter, f0r_instance_t instance, Frei0rValues values) {
  adapter.set_param_value(instance, &values.thickness, 0);
  adapter.set_param_value(instance, &values.angle, 1);
  adapter.set_param_value(instance, &values.color, 2);
  adapter.set_param_value(instance, &values.intensity, 3);
}

Frei0rValues GetAll(AdapterModule& adapter, f0r_instance_t instance) {
  Frei0rValues values{};
  adapter.get_param_value(instance, &values.thickness, 0);
  adapter.get_param_value(instance, &values.angle, 1);
  adapter.get_param_value(instance, &values.color, 2);
  adapter.get_param_value(instance, &values.intensity, 3);
  return values;
}

// Exact equality, with no tolerance: a host must read back the very double or float that was set
// or that the default maps to.
void ExpectSame(const Frei0rValues& got, const Frei0rValues& want) {
  EXPECT_EQ(got.thickness, want.thickness);
  EXPECT_EQ(got.angle, want.angle);
  EXPECT_EQ(got.color.r, want.color.r);
  EXPECT_EQ(got.color.g, want.color.g);
  EXPECT_EQ(got.color.b, want.color.b);
  EXPECT_EQ(got.intensity, want.intensity);
}

// The Fixed range a frei0r double stands for, as the definition declares it.
std::pair<double, double> DeclaredRange(const ParamDefRecord& definition) {
  // Values are 16.16 fixed point, so 0x8000 stands for 0.5. An angle covers one full turn instead
  // of taking slider limits. Callers keep colours out, since neither branch describes one.
  if (definition.paramType == ParamTypeAngle) return {-180.0, 180.0};
  return {definition.u.slider.validMin / 65536.0, definition.u.slider.validMax / 65536.0};
}

// MLT asks for the info before f0r_init, so this test does not call it.
TEST(Frei0rAdapterInfo, DescribesThePluginsOwnParameters) {
  AdapterModule& adapter = Adapter();
  ASSERT_TRUE(adapter.loaded());
  f0r_plugin_info_t info{};
  adapter.get_plugin_info(&info);
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  ASSERT_NE(info.explanation, nullptr);
  // Every host shows the same texts, so they name no host's own settings.
  EXPECT_NE(std::string(info.explanation).find("whole frames"), std::string::npos)
      << info.explanation;
  EXPECT_EQ(std::string(info.explanation).find("MLT"), std::string::npos) << info.explanation;

  const std::vector<ParamDefRecord>& definitions = PluginDefinitions();
  ASSERT_EQ(info.num_params, static_cast<int>(definitions.size()));
  // Groups 1 and 2 are the ends of the range, 3 the optional unit and 4 the default: "onto
  // -180..180 degrees, default 45" gives -180, 180, " degrees" and 45. Group 4 takes every digit
  // and dot that follows, so a full stop right after the default would become part of it.
  const std::regex mapping(R"(onto (-?[0-9.]+)\.\.(-?[0-9.]+)( degrees)?.*, default (-?[0-9.]+))");
  for (std::size_t index = 0; index < definitions.size(); ++index) {
    const ParamDefRecord& definition = definitions[index];
    f0r_param_info_t param{};
    adapter.get_param_info(&param, static_cast<int>(index));
    SCOPED_TRACE(definition.name);
    EXPECT_STREQ(param.name, definition.name);
    ASSERT_NE(param.explanation, nullptr);
    // The slash and the hash belong to one host's way of writing a colour: 1/0.5/0.25 for ffmpeg,
    // #ff8040 for melt.
    for (const char* hostWord : {"MLT", "ffmpeg", "GStreamer", "/", "#"}) {
      EXPECT_EQ(std::string(param.explanation).find(hostWord), std::string::npos)
          << param.explanation;
    }
    if (definition.paramType == ParamTypeColor) {
      EXPECT_EQ(param.type, F0R_PARAM_COLOR);
      continue;
    }
    EXPECT_EQ(param.type, F0R_PARAM_DOUBLE);
    std::cmatch found;
    ASSERT_TRUE(std::regex_search(param.explanation, found, mapping)) << param.explanation;
    const auto [low, high] = DeclaredRange(definition);
    EXPECT_EQ(std::stod(found[1]), low) << param.explanation;
    EXPECT_EQ(std::stod(found[2]), high) << param.explanation;
    EXPECT_EQ(found[3].matched, definition.paramType == ParamTypeAngle) << param.explanation;
    // The default as the tool shows it: typed back, it is the default exactly.
    const Fixed declared = facetta::refhost::FixedDefault(definition);
    EXPECT_EQ(found[4].str(), facetta::refhost::FixedText(declared)) << param.explanation;
    EXPECT_EQ(facetta::refhost::NearestFixed(std::stod(found[4])), declared) << param.explanation;
  }
}

TEST_F(Frei0rAdapter, StartsAtThePluginsDefaults) {
  const facetta::refhost::Image input = PatternImage(48, 32, 1);
  f0r_instance_t instance = adapter.construct(48, 32);
  ASSERT_NE(instance, nullptr);

  const std::vector<ParamDefRecord>& definitions = PluginDefinitions();
  // Turns a definition's default into its 0 to 1 position within the declared range: an angle of
  // 90 degrees gives (90 + 180) / 360 = 0.75. It reads the angle or the slider member, so it is
  // called for 0, 1 and 3 but not for the colour at 2.
  const auto unit = [&definitions](std::size_t index) {
    const ParamDefRecord& definition = definitions[index];
    const auto [low, high] = DeclaredRange(definition);
    const double value = definition.paramType == ParamTypeAngle
                             ? definition.u.angle.defaultValue / 65536.0
                             : definition.u.slider.defaultValue / 65536.0;
    return (value - low) / (high - low);
  };
  const Pixel8 white = definitions[2].u.color.defaultValue;
  const Frei0rValues defaults = GetAll(adapter, instance);
  ExpectSame(
      defaults,
      {unit(0), unit(1), {white.red / 255.0f, white.green / 255.0f, white.blue / 255.0f}, unit(3)});

  const std::vector<uint8_t> want = RgbaBytes(HostRender(input, PluginDefaults()));
  EXPECT_EQ(FirstDifference(Update(instance, input), want, 48), "");
  // The defaults read back and set again are the plug-in's defaults still.
  SetAll(adapter, instance, defaults);
  EXPECT_EQ(FirstDifference(Update(instance, input), want, 48), "");
  adapter.destruct(instance);
}

TEST_F(Frei0rAdapter, RendersWhatThePluginRendersForTheMappedValues) {
  const facetta::refhost::ParamValues defaults = PluginDefaults();
  // The mapping worked out by hand. Thickness 0.25 of 0..0.5 is 0.125, or 0x2000; angle 0.75 is
  // -180 + 0.75 * 360 = 90 degrees; green 0.5 is 127.5 of 255 and rounds to 128; intensity 0.9 is
  // 58982.4 and rounds to 58982. The colour's alpha stays at the plug-in's default, because a
  // frei0r colour has only red, green and blue.
  const struct {
    const char* name;
    Frei0rValues set;
    Frei0rValues held;  // what f0r_get_param_value answers afterwards
    facetta::refhost::ParamValues plugin;
  } cases[] = {
      {"light from the right, orange",
       {0.25, 0.75, {1.0f, 0.5f, 0.25f}, 0.5},
       {0.25, 0.75, {1.0f, 0.5f, 0.25f}, 0.5},
       {0x2000, 90 * 65536, {defaults.lightColor.alpha, 255, 128, 64}, 0x8000}},
      {"ends of the ranges",
       {1.0, 0.0, {0.0f, 0.0f, 0.0f}, 1.0},
       {1.0, 0.0, {0.0f, 0.0f, 0.0f}, 1.0},
       {0x8000, -180 * 65536, {defaults.lightColor.alpha, 0, 0, 0}, 0x10000}},
      {"beyond the ranges, held to them",
       {1.5, -0.5, {2.0f, -1.0f, 0.5f}, -3.0},
       {1.0, 0.0, {1.0f, 0.0f, 0.5f}, 0.0},
       {0x8000, -180 * 65536, {defaults.lightColor.alpha, 255, 0, 128}, 0}},
      {"no thickness copies",
       {0.0, 0.5, {0.2f, 0.4f, 0.6f}, 0.9},
       {0.0, 0.5, {0.2f, 0.4f, 0.6f}, 0.9},
       {0, 0, {defaults.lightColor.alpha, 51, 102, 153}, 58982}},
  };
  for (int seed = 0; const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const facetta::refhost::Image input = PatternImage(64, 40, seed++);
    f0r_instance_t instance = adapter.construct(64, 40);
    ASSERT_NE(instance, nullptr);
    SetAll(adapter, instance, c.set);
    const std::vector<uint8_t> got = Update(instance, input);
    EXPECT_EQ(FirstDifference(got, RgbaBytes(HostRender(input, c.plugin)), 64), "");
    // Reading back gives the value as it was set, only clamped: 1.5 comes back as 1.0 and -3.0 as
    // 0.0, but 0.9 stays 0.9 and does not become 58982 / 65536, about 0.89999.
    ExpectSame(GetAll(adapter, instance), c.held);
    adapter.destruct(instance);
  }
}

TEST_F(Frei0rAdapter, InstancesRenderAtOnceAsTheyDoAlone) {
  struct Run {
    int32_t width, height;
    Frei0rValues values;
    facetta::refhost::Image input;
    std::vector<uint8_t> alone;
    std::vector<std::vector<uint8_t>> together;
  };
  // Sizes and values both differ, so a buffer or parameter shared between the instances would be
  // likely to spoil a render.
  Run runs[] = {{64, 48, {0.4, 0.1, {1.0f, 0.8f, 0.2f}, 0.7}, {}, {}, {}},
                {40, 56, {0.1, 0.9, {0.3f, 0.6f, 1.0f}, 0.3}, {}, {}, {}}};
  f0r_instance_t instances[2];
  for (int i = 0; i < 2; ++i) {
    Run& run = runs[i];
    run.input = PatternImage(run.width, run.height, 7 + i);
    instances[i] =
        adapter.construct(static_cast<unsigned>(run.width), static_cast<unsigned>(run.height));
    ASSERT_NE(instances[i], nullptr);
    SetAll(adapter, instances[i], run.values);
    run.alone = Update(instances[i], run.input);
  }
  constexpr int kFrames = 25;
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    // The captures bind to this pass's run and instance, since i may have moved on by the time the
    // thread runs. Each thread appends only to its own run, so the vectors need no lock.
    threads[i] = std::thread([this, &run = runs[i], instance = instances[i]] {
      for (int frame = 0; frame < kFrames; ++frame)
        run.together.push_back(Update(instance, run.input));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 2; ++i) {
    for (const std::vector<uint8_t>& frame : runs[i].together) {
      EXPECT_EQ(FirstDifference(frame, runs[i].alone, runs[i].width), "") << "instance " << i;
    }
    adapter.destruct(instances[i]);
  }
}

// MLT goes on calling with the null a failed f0r_construct gave it.
TEST_F(Frei0rAdapter, NullInstancesAndUnknownIndicesAreHarmless) {
  std::vector<uint32_t> frame(16 * 16, 0x11223344u);
  double number = 0.5;
  // Input and output are one buffer here, so leaving it alone and copying it onto itself both keep
  // 0x11223344; clearing it would not.
  adapter.update(nullptr, 0.0, frame.data(), frame.data());
  adapter.update2(nullptr, 0.0, frame.data(), nullptr, nullptr, frame.data());
  adapter.set_param_value(nullptr, &number, 0);
  adapter.get_param_value(nullptr, &number, 0);
  adapter.destruct(nullptr);
  EXPECT_EQ(number, 0.5);
  EXPECT_EQ(frame.front(), 0x11223344u);

  f0r_param_info_t info{};
  adapter.get_param_info(&info, 99);
  // The struct starts with a null name and EXPECT_STREQ tells null from an empty string, so the
  // adapter must fill in the name even for an unknown index.
  EXPECT_STREQ(info.name, "");

  const facetta::refhost::Image input = PatternImage(32, 24, 3);
  f0r_instance_t instance = adapter.construct(32, 24);
  ASSERT_NE(instance, nullptr);
  // 4 is the first index past the four parameters, 0 to 3. The set must be dropped and the get
  // must leave the number alone; the render afterwards shows that no parameter moved from its
  // default.
  for (const int index : {-1, 4, 99}) {
    adapter.set_param_value(instance, &number, index);
    adapter.get_param_value(instance, &number, index);
  }
  EXPECT_EQ(number, 0.5);
  EXPECT_EQ(
      FirstDifference(Update(instance, input), RgbaBytes(HostRender(input, PluginDefaults())), 32),
      "");
  adapter.destruct(instance);
}

// A module loaded anew for each case, so the plug-in search runs again.
TEST(Frei0rAdapterLoadFailure, ConstructGivesNullAndOneLine) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("facetta-frei0r-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // One path where no file exists, and one file that does exist but is the adapter itself, so both
  // a failed open and a library of the wrong kind are covered.
  const struct {
    const char* name;
    std::string plugin;
  } cases[] = {
      {"missing file", (folder / "absent" / "Facetta.so").string()},
      {"not a plug-in", FACETTA_TEST_ADAPTER},
  };
  for (int copy = 0; const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // dlopen hands back the library already loaded when it is given the same file again, along
    // with its static data, so each case opens a copy under its own name.
    const std::filesystem::path module = folder / ("facetta" + std::to_string(copy++) + ".so");
    std::filesystem::copy_file(FACETTA_TEST_ADAPTER, module,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(setenv("FACETTA_PLUGIN", c.plugin.c_str(), 1), 0);
    {
      AdapterModule adapter(module.string());
      ASSERT_TRUE(adapter.loaded());
      f0r_plugin_info_t info{};
      adapter.get_plugin_info(&info);
      EXPECT_EQ(info.num_params, 0);
      ASSERT_NE(info.explanation, nullptr);
      EXPECT_NE(std::string(info.explanation).find(c.plugin), std::string::npos)
          << info.explanation;

      adapter.init();
      // Captured around f0r_construct alone, so the count of one line takes in nothing that init
      // or the info call might print.
      testing::internal::CaptureStderr();
      f0r_instance_t instance = adapter.construct(16, 16);
      const std::string told = testing::internal::GetCapturedStderr();
      EXPECT_EQ(instance, nullptr);
      EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
      EXPECT_EQ(told.back(), '\n');
      EXPECT_NE(told.find(c.plugin), std::string::npos) << told;

      std::vector<uint32_t> frame(16 * 16);
      double number = 0.5;
      adapter.set_param_value(instance, &number, 0);
      adapter.update(instance, 0.0, frame.data(), frame.data());
      adapter.destruct(instance);
      adapter.deinit();
    }
    unsetenv("FACETTA_PLUGIN");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace frei0r_test
