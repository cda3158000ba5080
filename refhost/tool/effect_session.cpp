/*
 * Loads a plug-in, initialises it and reads its parameters in the constructor, then renders images
 * through the same host object. A constructed session has therefore passed every set-up step. Each
 * failure checked here becomes a ToolError with kPluginFailure.
 */
#include "refhost/tool/effect_session.h"

#include "refhost/tool/tool_error.h"

namespace facetta_tool {

namespace {

[[noreturn]] void RefusePlugin(const std::string& message) {
  throw ToolError(ExitCode::kPluginFailure, message);
}

}  // namespace

std::string ResultCodeText(int32_t code) {
  // Stays null for a code the switch doesn't list, and the text is then the bare number without
  // brackets.
  const char* meaning = nullptr;
  switch (code) {
    case ErrOutOfMemory:
      meaning = "out of memory";
      break;
    case ErrNotInitialized:
      meaning = "not initialised";
      break;
    case ErrLayerOutOfRange:
      meaning = "layer out of range";
      break;
    case ErrInternal:
      meaning = "internal error";
      break;
    case refhost::HostErrBadArgument:
      meaning = "the host was given a bad argument";
      break;
    case refhost::HostErrNoCall:
      meaning = "a host service was called outside a command";
      break;
  }
  return "code " + std::to_string(code) + (meaning ? std::string(" (") + meaning + ")" : "");
}

EffectSession::EffectSession(const std::string& pluginPath, refhost::ThreadPool* pool) {
  try {
    library_ = std::make_unique<refhost::PluginLibrary>(pluginPath);
  } catch (const refhost::HostError& error) {
    RefusePlugin(OneLine(error.what()));
  }
  refhost::HostOptions options;
  options.pool = pool;
  // The host is built on a reference to the library, so library_ has to be loaded first.
  host_ = std::make_unique<refhost::EffectHost>(*library_, std::move(options));

  const int32_t init = host_->GlobalInit();
  const HostOutRecord& out = host_->out();
  if (init != 0) {
    std::string message =
        pluginPath + ": global initialisation failed with " + ResultCodeText(init);
    if (const auto shown = host_->DisplayedError()) message += ": " + *shown;
    RefusePlugin(OneLine(message));
  }
  versionWord_ = out.versionWord;
  outputFlags_ = out.outputFlags;
  outputFlags2_ = out.outputFlags2;

  const int32_t define = host_->DefineParams();
  if (define != 0) {
    RefusePlugin(pluginPath + ": defining the parameters failed with " + ResultCodeText(define));
  }
  // Caught and thrown again to put the plug-in's path in front and to make the exit code
  // kPluginFailure, whatever code the reader chose.
  try {
    parameters_ = ReadEffectParameters(host_->definitions());
  } catch (const ToolError& error) {
    RefusePlugin(pluginPath + ": " + error.what());
  }
}

refhost::Image EffectSession::Render(const refhost::Image& input,
                                     const refhost::ParamValues& values,
                                     const std::string& inputName) {
  // The output covers the same extent as the input. A non-zero result throws, so a partly rendered
  // image never reaches the caller.
  refhost::Image output(input.extent());
  const int32_t result = host_->Render(input, output, values);
  if (result != 0)
    RefusePlugin(inputName + ": the plug-in's render failed with " + ResultCodeText(result));
  return output;
}

}  // namespace facetta_tool
