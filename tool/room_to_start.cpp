// Run before any library's initializer: under an address-space limit too
// tight for those, they crash before the tool's first line (OpenImageIO
// builds its tables, and a library it loads starts threads of its own).
// Here the tool says so and ends with the out-of-memory code instead. Only
// system calls: nothing else is ready yet.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "tool/run/tool_error.h"

namespace {

constexpr rlim_t kMiB = rlim_t{1} << 20;
// What the libraries' initializers allocate, with room to spare.
constexpr rlim_t kInitializersHeap = 48 * kMiB;
// Threads that a library starts as it loads (a logging library's pool), each
// with a stack of the process's default size.
constexpr rlim_t kInitializersThreads = 4;
// Under an unlimited stack limit the C library picks a thread stack of a few
// MiB of its own; this is more than it picks anywhere.
constexpr rlim_t kUnlimitedStackThreadStack = 32 * kMiB;
constexpr int kOutOfMemory = static_cast<int>(facetta::run::ExitCode::kOutOfMemory);

rlim_t ThreadStack() {
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY) {
    return kUnlimitedStackThreadStack;
  }
  return stack.rlim_cur;
}

// The first field of /proc/self/statm: pages mapped, which the limit counts.
rlim_t Mapped() {
  const int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  char text[64] = {};
  const ssize_t length = read(file, text, sizeof text - 1);
  close(file);
  rlim_t pages = 0;
  for (ssize_t at = 0; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
    pages = pages * 10 + static_cast<rlim_t>(text[at] - '0');
  }
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

void Tell(const char* text) {
  if (write(STDERR_FILENO, text, std::strlen(text)) < 0) return;
}

void TellMiB(rlim_t bytes) {
  char digits[24];
  char* first = digits + sizeof digits;
  *--first = '\0';
  rlim_t mib = bytes / kMiB;
  do {
    *--first = static_cast<char>('0' + mib % 10);
    mib /= 10;
  } while (mib > 0);
  Tell(first);
}

void CheckRoomToStart(int, char**, char**) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const rlim_t needed = Mapped() + kInitializersHeap + kInitializersThreads * ThreadStack();
  if (needed <= limit.rlim_cur) return;
  Tell("facetta: out of memory to start: the address space is limited to ");
  TellMiB(limit.rlim_cur);
  Tell(" MiB, and the tool with its libraries needs about ");
  TellMiB(needed);
  Tell(" MiB before it can begin\n");
  _exit(kOutOfMemory);
}

}  // namespace

__attribute__((section(".preinit_array"),
               used)) void (*const kCheckRoomToStart)(int, char**, char**) = CheckRoomToStart;
