// The plug-in as the tool drives it for a whole run: loaded and registered,
// initialised and its parameters defined once, every frame rendered through
// the same host, released when the run ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "refhost/effect_host.h"
#include "refhost/image.h"
#include "refhost/plugin_library.h"
#include "tool/run/effect_parameters.h"

namespace facetta::util {
class ThreadPool;
}

namespace facetta::run {

class EffectSession {
 public:
  // Pixel passes run on `pool`; the parameters' options stay clear of
  // `takenOptions`. Throws a plug-in ToolError naming the file when it does
  // not load, initialise or define its parameters.
  EffectSession(const std::string& pluginPath, util::ThreadPool* pool,
                const std::vector<std::string>& takenOptions = {});

  const refhost::PluginLibrary& library() const { return *library_; }
  refhost::EffectHost& host() { return *host_; }
  const std::vector<EffectParameter>& parameters() const { return parameters_; }
  // What the plug-in wrote into its out record at initialisation.
  uint32_t versionWord() const { return versionWord_; }
  uint32_t outputFlags() const { return outputFlags_; }
  uint32_t outputFlags2() const { return outputFlags2_; }

  // One frame; safe from several threads at once. Throws a plug-in ToolError
  // naming `inputName` and the plug-in's code when the render fails. `pool`,
  // when given, runs its pixel passes instead of the session's.
  refhost::Image Render(const refhost::Image& input, const refhost::ParamValues& values,
                        const std::string& inputName, util::ThreadPool* pool = nullptr);
  // The same into `output`, an image of the input's extent whose pixels the
  // render replaces, all of them, whatever they were.
  void RenderInto(const refhost::Image& input, const refhost::ParamValues& values,
                  const std::string& inputName, refhost::Image& output,
                  util::ThreadPool* pool = nullptr);

 private:
  std::unique_ptr<refhost::PluginLibrary> library_;
  std::unique_ptr<refhost::EffectHost> host_;
  std::vector<EffectParameter> parameters_;
  uint32_t versionWord_ = 0;
  uint32_t outputFlags_ = 0;
  uint32_t outputFlags2_ = 0;
};

}  // namespace facetta::run
