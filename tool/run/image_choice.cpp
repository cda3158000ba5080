#include "tool/run/image_choice.h"

#include "imageio/image_reader.h"
#include "imageio/several_images.h"
#include "imageio/standard_streams.h"
#include "tool/run/tool_error.h"

namespace facetta::run {

ImageChoice ChooseImages(const FrameJob& job, const imageio::HeldImages& held,
                         const std::string& path, const std::string& shownName,
                         const imageio::OutputSettings* output) {
  ImageChoice choice;
  choice.image = job.image;
  // A movie's or an animation's frames are chosen by the plan, one a job.
  if (!job.subimages || job.image) return choice;
  choice.held = held;
  if (choice.held.frames) return choice;
  const std::vector<int> chosen = imageio::ChosenImages(*job.subimages, choice.held, shownName);
  // A file of one image is read as it would be without the choice.
  if (choice.held.count == 1) return choice;
  choice.image = chosen.front();
  if (!output) return choice;
  const imageio::WriterTraits writer = imageio::OutputWriterFor(job.output, *output, path);
  if (writer.severalImages) {
    choice.rendered = chosen;
  } else if (chosen.size() > 1) {
    const std::string outputName =
        imageio::IsStandardStream(job.output) ? imageio::kStandardOutputName : job.output;
    throw ToolError(ExitCode::kUsage,
                    outputName + ": a " + writer.formatName + " file holds one image, not the " +
                        std::to_string(chosen.size()) + " of " + shownName +
                        " that --subimage all chooses; write a format that holds several, such as "
                        ".tif or .exr, or render one image with --subimage N");
  }
  return choice;
}

}  // namespace facetta::run
