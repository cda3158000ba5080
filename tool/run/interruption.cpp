#include "tool/run/interruption.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "tool/run/tool_messages.h"
#include "util/removed_at_signal.h"
#include "util/stop_token.h"

namespace facetta::run {

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU, SIGUSR1, SIGUSR2};

// Time enough to abandon the frames in flight and remove their files; a run
// stuck where nothing asks (a hung network disk) ends when it is over.
constexpr unsigned kGraceSeconds = 5;

int messageDescriptor = STDERR_FILENO;

// Only async-signal-safe calls from here on.
void Tell(const char* text) {
  const std::size_t length = std::strlen(text);
  if (write(messageDescriptor, text, length) < 0) return;
}

void TellNumber(unsigned number) {
  char digits[12];
  char* first = digits + sizeof digits;
  *--first = '\0';
  do {
    *--first = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  Tell(first);
}

void TellSignal(int signal) {
  Tell("SIG");
  Tell(sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
}

// `second` is 0 when the run outlived the grace after the first signal.
[[noreturn]] void EndNow(int first, int second) {
  util::RemoveHeldFiles();
  Tell("facetta: interrupted by ");
  TellSignal(first);
  if (second == 0) {
    Tell(" and still running ");
    TellNumber(kGraceSeconds);
    Tell(" seconds later");
  } else if (second == first) {
    Tell(" twice");
  } else {
    Tell(", then ");
    TellSignal(second);
  }
  Tell(": stopped at once, its temporary files removed\n");
  _exit(128 + (second == 0 ? first : second));
}

extern "C" void OnStopSignal(int signal) {
  const int first = util::ProcessStopToken().Request(signal);
  if (first == 0) {
    alarm(kGraceSeconds);
    return;
  }
  EndNow(first, signal);
}

extern "C" void OnGraceOver(int) { EndNow(util::ProcessStopToken().reason(), 0); }

}  // namespace

void StopOnSignals() {
  messageDescriptor = fileno(ToolMessages());
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnStopSignal;
  for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
  action.sa_handler = OnGraceOver;
  sigaction(SIGALRM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit then fails with EFBIG, which the run
  // reports, rather than ending the process with nothing said and its
  // temporary file left.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool Interrupted() { return util::ProcessStopToken().requested(); }

int InterruptingSignal() { return util::ProcessStopToken().reason(); }

std::string SignalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

ExitCode InterruptedExitCode() { return static_cast<ExitCode>(128 + InterruptingSignal()); }

}  // namespace facetta::run
