// A frame being read or written when the run is interrupted is abandoned
// between two strips rather than finished, and its temporary file goes.
// Each case runs in a child process, since an interruption stays for the
// rest of a process's life.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "imageio/image_file.h"
#include "tests/support/tool_run.h"
#include "tool/run/interruption.h"
#include "tool/run/tool_error.h"

namespace facetta::test {
namespace {

// The exit code of a child that is interrupted and then runs `work`: the
// tool's code for the image error it throws, or 0.
int InterruptedChild(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    run::StopOnSignals();
    std::raise(SIGINT);
    int code = 0;
    try {
      work();
    } catch (const imageio::ImageError& error) {
      code = static_cast<int>(run::ExitCodeOf(error.kind()));
    } catch (...) {
      code = 99;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ImageInterrupt, ReadsAndWritesAreAbandoned) {
  constexpr int kInterrupted = static_cast<int>(run::ExitCode::kInterrupted);
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(64, 64, 4));
  const refhost::Image image = ImageOf(PatternChannels(64, 64, 4));

  EXPECT_EQ(InterruptedChild([&] { imageio::ReadImageFile(folder / "in.png"); }), kInterrupted);
  EXPECT_EQ(InterruptedChild([&] { imageio::WriteImageFile(image, folder / "out.png"); }),
            kInterrupted);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.png"});
}

}  // namespace
}  // namespace facetta::test
