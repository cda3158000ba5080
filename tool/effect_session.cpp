/*
 * Loads the plug-in, starts a host on it and renders images through that host, turning failures
 * into tool errors. The constructor goes in a fixed order: the host is built on the loaded
 * library, and the flags and parameters are read from the host only after it has started. Render
 * prepares a cleared output and hands it to RenderInto, which makes the call and judges the result
 * code.
 */
#include "tool/effect_session.h"

#include <algorithm>
#include <cstring>

#include "refhost/thread_pool.h"
#include "tool/image_strips.h"
#include "tool/memory_limits.h"
#include "tool/tool_error.h"

namespace facetta_tool {

namespace {

[[noreturn]] void RefusePlugin(const std::string& message) {
  throw ToolError(ExitCode::kPluginFailure, message);
}

}  // namespace

EffectSession::EffectSession(const std::string& pluginPath, refhost::ThreadPool* pool,
                             const std::vector<std::string>& takenOptions)
    : pool_(pool) {
  try {
    library_ = std::make_unique<refhost::PluginLibrary>(pluginPath);
  } catch (const refhost::HostError& error) {
    RefusePlugin(OneLine(error.what()));
  }
  refhost::HostOptions options;
  options.pool = pool;
  host_ = std::make_unique<refhost::EffectHost>(*library_, std::move(options));

  // Start reports failure as text, and an empty string means success. Nothing may be read from the
  // host before this check has passed.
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
                                     const std::string& inputName) {
  // All zero, as a host hands an output to the plug-in, and zeroed on the
  // pool: the first touch of a large frame takes a page fault every 4 KiB,
  // which one thread would take in turn.
  refhost::Image output = refhost::Image::Unset(input.extent());
  const int32_t width = std::max(output.width(), 0);
  // An image without width gets no rows either, so zeroRows never asks an empty image for a row.
  const int32_t rows = width > 0 ? std::max(output.height(), 0) : 0;
  const auto zeroRows = [&output, width](int64_t begin, int64_t end) {
    for (int64_t y = begin; y < end; ++y) {
      // Rows are addressed in the extent's own coordinates while y counts from 0: with a top of
      // -2, y = 0 clears row -2.
      std::memset(output.row(output.extent().top + static_cast<int32_t>(y)), 0,
                  static_cast<std::size_t>(width) * sizeof(Pixel8));
    }
  };
  if (pool_) {
    pool_->ParallelFor(rows, RowsPerTask(width), zeroRows);
  } else {
    zeroRows(0, rows);
  }
  RenderInto(input, values, inputName, output);
  return output;
}

void EffectSession::RenderInto(const refhost::Image& input, const refhost::ParamValues& values,
                               const std::string& inputName, refhost::Image& output) {
  const int32_t result = host_->Render(input, output, values);
  // Running out of memory gets its own error, because it is not reported as a fault of the
  // plug-in; other nonzero codes are.
  if (result == ErrOutOfMemory) {
    throw OutOfMemory(
        inputName, "in the plug-in's render, which failed with " + refhost::ResultCodeText(result));
  }
  if (result != 0)
    RefusePlugin(inputName + ": the plug-in's render failed with " +
                 refhost::ResultCodeText(result));
}

}  // namespace facetta_tool
