// A disk that stalls in fsync, preloaded into the tool: the n-th fsync of a
// regular file (FACETTA_TEST_STALL_AT, from 1) creates FACETTA_TEST_STALL_MARKER
// and waits, as on a network disk that has stopped answering. With
// FACETTA_TEST_STALL_UNTIL=signal it fails with EINTR once the tool's own
// handler of a signal has run; otherwise it never returns. The tool's
// handlers are wrapped to know when that is, and each that returns creates
// the marker's name with ".handled" added, so no test waits for a time.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> fsyncs{0};
std::atomic<bool> handled{false};
struct sigaction toolActions[NSIG];

using SigactionFunction = int (*)(int, const struct sigaction*, struct sigaction*);

SigactionFunction RealSigaction() {
  static const auto real = reinterpret_cast<SigactionFunction>(dlsym(RTLD_NEXT, "sigaction"));
  return real;
}

// Made before any signal, as a handler may not allocate.
char handledMarker[4096];

__attribute__((constructor)) void NameHandledMarker() {
  if (const char* marker = std::getenv("FACETTA_TEST_STALL_MARKER")) {
    std::snprintf(handledMarker, sizeof handledMarker, "%s.handled", marker);
  }
}

void AfterToolHandler(int signal, siginfo_t* info, void* context) {
  const struct sigaction& tool = toolActions[signal];
  if (tool.sa_flags & SA_SIGINFO) {
    tool.sa_sigaction(signal, info, context);
  } else {
    tool.sa_handler(signal);
  }
  handled = true;
  if (handledMarker[0] != '\0') {
    const int file = open(handledMarker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file >= 0) close(file);
  }
}

int Stall() {
  if (const char* marker = std::getenv("FACETTA_TEST_STALL_MARKER")) {
    const int file = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file >= 0) close(file);
  }
  const char* until = std::getenv("FACETTA_TEST_STALL_UNTIL");
  const bool untilSignal = until && std::strcmp(until, "signal") == 0;
  while (!untilSignal || !handled) usleep(1000);
  errno = EINTR;
  return -1;
}

}  // namespace

extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old) {
  if (!action || signal <= 0 || signal >= NSIG || action->sa_handler == SIG_IGN ||
      action->sa_handler == SIG_DFL) {
    return RealSigaction()(signal, action, old);
  }
  toolActions[signal] = *action;
  struct sigaction wrapped = *action;
  wrapped.sa_flags |= SA_SIGINFO;
  wrapped.sa_sigaction = AfterToolHandler;
  return RealSigaction()(signal, &wrapped, old);
}

extern "C" int fsync(int descriptor) {
  using FsyncFunction = int (*)(int);
  static const auto real = reinterpret_cast<FsyncFunction>(dlsym(RTLD_NEXT, "fsync"));
  struct stat status {};
  const char* at = std::getenv("FACETTA_TEST_STALL_AT");
  if (at && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
      ++fsyncs == std::atoi(at)) {
    return Stall();
  }
  return real(descriptor);
}
