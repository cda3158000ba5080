#include "tool/run/effect_session.h"

#include "refhost/host_services.h"
#include "tool/run/memory_limits.h"
#include "tool/run/tool_error.h"
#include "util/resource_limits.h"

namespace facetta::run {

namespace {

[[noreturn]] void RefusePlugin(const std::string& message) {
  throw ToolError(ExitCode::kPluginFailure, message);
}

}  // namespace

EffectSession::EffectSession(const std::string& pluginPath, util::ThreadPool* pool,
                             const std::vector<std::string>& takenOptions) {
  try {
    library_ = std::make_unique<refhost::PluginLibrary>(pluginPath);
  } catch (const refhost::HostError& error) {
    // A loader with no descriptor left says so in words: the plug-in is sound.
    if (const int shortage = util::DescriptorErrorNamedIn(error.what())) {
      throw ToolError(ExitCode::kOutOfMemory,
                      OneLine(error.what()) + util::DescriptorLimitNote(shortage));
    }
    RefusePlugin(OneLine(error.what()));
  }
  refhost::HostOptions options;
  options.pool = pool;
  host_ = std::make_unique<refhost::EffectHost>(*library_, std::move(options));

  if (const std::string failure = host_->Start(); !failure.empty()) {
    RefusePlugin(pluginPath + ": " + failure);
  }
  const HostOutRecord& out = host_->out();
  versionWord_ = out.versionWord;
  outputFlags_ = out.outputFlags;
  outputFlags2_ = out.outputFlags2;
  try {
    parameters_ = ReadEffectParameters(host_->definitions(), takenOptions);
  } catch (const refhost::HostError& error) {
    RefusePlugin(pluginPath + ": " + error.what());
  }
}

refhost::Image EffectSession::Render(const refhost::Image& input,
                                     const refhost::ParamValues& values,
                                     const std::string& inputName, util::ThreadPool* pool) {
  // Not cleared first: the effect writes every pixel of its output (a copy,
  // a clear, or the shading pass over the whole extent), on the host's pool,
  // so a frame's buffer is touched once, by the render.
  refhost::Image output = refhost::Image::Unset(input.extent());
  RenderInto(input, values, inputName, output, pool);
  return output;
}

void EffectSession::RenderInto(const refhost::Image& input, const refhost::ParamValues& values,
                               const std::string& inputName, refhost::Image& output,
                               util::ThreadPool* pool) {
  const int32_t result = host_->Render(input, output, values, pool);
  if (result == ErrOutOfMemory) {
    throw OutOfMemory(
        inputName, "in the plug-in's render, which failed with " + refhost::ResultCodeText(result));
  }
  if (result != 0)
    RefusePlugin(inputName + ": the plug-in's render failed with " +
                 refhost::ResultCodeText(result));
}

}  // namespace facetta::run
