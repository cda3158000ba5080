// A frame being read or written when the run is interrupted is abandoned
// between two strips rather than finished, and its temporary file goes.
// Each case runs in a child process, since an interruption stays for the
// rest of a process's life.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "tests/support/tool_run.h"
#include "tool/image_file.h"
#include "tool/interruption.h"
#include "tool/tool_error.h"

namespace facetta_test {
namespace {

// The exit code of a child that is interrupted and then runs `work`: the
// code of the ToolError it throws, or 0.
int InterruptedChild(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    facetta_tool::StopOnInterrupt();
    std::raise(SIGINT);
    int code = 0;
    try {
      work();
    } catch (const facetta_tool::ToolError& error) {
      code = static_cast<int>(error.code());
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
  constexpr int kInterrupted = static_cast<int>(facetta_tool::ExitCode::kInterrupted);
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(64, 64, 4));
  const refhost::Image image = ImageOf(PatternChannels(64, 64, 4));

  EXPECT_EQ(InterruptedChild([&] { facetta_tool::ReadImageFile(folder / "in.png"); }),
            kInterrupted);
  EXPECT_EQ(InterruptedChild([&] { facetta_tool::WriteImageFile(image, folder / "out.png"); }),
            kInterrupted);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.png"});
}

}  // namespace
}  // namespace facetta_test
