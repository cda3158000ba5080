/*
 * Keeps a private stream to the user's stderr while descriptor 2 is pointed at /dev/null, and
 * prints the tool's warnings and failures through it. QuietLibraryMessages() makes that switch;
 * the printing functions ask ToolMessages() each time, so they work before and after it.
 */
#include "tool/run/tool_messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <sstream>

#include "util/sanitizer_build.h"

#if defined(FACETTA_ADDRESS_SANITIZER) || defined(FACETTA_THREAD_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif

namespace facetta::run {

namespace {

std::FILE* messages = nullptr;
// Set before the frames start, read on their threads.
std::atomic<bool> warningsQuiet = false;

}  // namespace

void QuietLibraryMessages() {
  // A second call would duplicate the descriptor that already leads to /dev/null, and so lose the
  // user's stderr.
  if (messages) return;
  const int user = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Both descriptors are had before anything is redirected, so a failure here leaves stderr as it
  // was.
  if (user < 0 || nowhere < 0) {
    if (user >= 0) close(user);
    if (nowhere >= 0) close(nowhere);
    return;
  }
  // Text still buffered for the user has to leave before descriptor 2 changes its target.
  std::fflush(stderr);
  dup2(nowhere, STDERR_FILENO);
  close(nowhere);
  messages = fdopen(user, "w");
  if (messages) setvbuf(messages, nullptr, _IOLBF, 0);
#if defined(FACETTA_ADDRESS_SANITIZER) || defined(FACETTA_THREAD_SANITIZER)
  // A sanitizer's report is no library chatter.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(user)));
#endif
}

std::FILE* ToolMessages() { return messages ? messages : stderr; }

void QuietWarnings() { warningsQuiet = true; }

void Warn(const std::string& message) {
  if (warningsQuiet) return;
  std::fprintf(ToolMessages(), "facetta: warning: %s\n", OneLine(message).c_str());
  std::fflush(ToolMessages());
}

std::string ClippingText(std::size_t clipped) {
  return "the effect clipped to 1.0 the " + std::to_string(clipped) + " pixel" +
         (clipped == 1 ? "" : "s") + " it changed that held values above it";
}

int ReportFailure(ExitCode code, const std::string& message) {
  std::fprintf(ToolMessages(), "facetta: %s\n", OneLine(message).c_str());
  std::fflush(ToolMessages());
  return static_cast<int>(code);
}

std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  std::istringstream words(text);
  std::string wrapped;
  std::string line;
  for (std::string word; words >> word;) {
    // The indent counts on the first line too. With indent 4 and width 19, a line of 10 and a word
    // of 5 need 4 + 10 + 1 + 5 = 20, so the word moves down. A word too long for the width gets a
    // line to itself, unbroken.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      wrapped += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return wrapped + line;
}

}  // namespace facetta::run
