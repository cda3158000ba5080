/*
 * Encodes pixels into an already open output file and turns the system, argument and runtime
 * errors of the encoder into a ToolError with the output-file exit code, its message led by the
 * path.
 */
#include "tool/png_file.h"

#include <stdexcept>
#include <system_error>

#include "tool/tool_error.h"

namespace facetta_tool {

void WritePngFile(AtomicFile& file, const std::string& path, const PngPixels& pixels,
                  const PngMetadata& metadata, int compression, refhost::ThreadPool* pool) {
  try {
    WritePng(file.descriptor(), pixels, metadata, compression, pool);
  } catch (const std::system_error& error) {
    // std::system_error derives from std::runtime_error, so its handler must stay ahead of the
    // last one, which would otherwise take it and report what() instead of the plain system
    // message.
    throw ToolError(ExitCode::kOutputFile,
                    path + ": cannot write: " + OneLine(error.code().message()));
  } catch (const std::invalid_argument& error) {
    throw ToolError(ExitCode::kOutputFile,
                    path + ": cannot write as PNG: " + OneLine(error.what()));
  } catch (const std::runtime_error& error) {
    throw ToolError(ExitCode::kOutputFile, path + ": cannot write: " + OneLine(error.what()));
  }
}

}  // namespace facetta_tool
