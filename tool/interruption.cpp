#include "tool/interruption.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include "tool/tool_messages.h"

namespace facetta_tool {

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU, SIGUSR1, SIGUSR2};

// Time enough to abandon the frames in flight and remove their files; a run
// stuck where nothing asks (a hung network disk) ends when it is over.
constexpr unsigned kGraceSeconds = 5;

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and set from a signal handler");
int messageDescriptor = STDERR_FILENO;

}  // namespace

// A name written and read with atomic characters: the handler may copy it on
// one thread while its owner replaces it on another, and the generation tells
// it that the copy is torn.
struct RemovedAtSignal::Slot {
  std::atomic<bool> taken{false};
  std::atomic<bool> holding{false};
  std::atomic<uint32_t> generation{0};  // odd while the name changes
  std::atomic<char> path[PATH_MAX];
  Slot* next = nullptr;  // fixed before the slot is published
};

namespace {

// Slots are kept for reuse, never freed: the handler may walk them at any time.
std::atomic<RemovedAtSignal::Slot*> slots{nullptr};

void RemoveHeldFiles() {
  for (auto* slot = slots.load(); slot; slot = slot->next) {
    const uint32_t generation = slot->generation.load();
    if ((generation & 1u) != 0 || !slot->holding.load()) continue;
    char path[PATH_MAX];
    std::size_t length = 0;
    while (length + 1 < sizeof path && (path[length] = slot->path[length].load()) != '\0') {
      ++length;
    }
    path[length] = '\0';
    if (slot->generation.load() != generation || !slot->holding.load()) continue;
    unlink(path);
  }
}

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
  RemoveHeldFiles();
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
  int none = 0;
  if (stopSignal.compare_exchange_strong(none, signal)) {
    alarm(kGraceSeconds);
    return;
  }
  EndNow(none, signal);
}

extern "C" void OnGraceOver(int) { EndNow(stopSignal.load(), 0); }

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
}

bool Interrupted() { return stopSignal.load() != 0; }

int InterruptingSignal() { return stopSignal.load(); }

std::string SignalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

ExitCode InterruptedExitCode() { return static_cast<ExitCode>(128 + InterruptingSignal()); }

RemovedAtSignal::RemovedAtSignal() {
  for (Slot* slot = slots.load(); slot; slot = slot->next) {
    bool free = false;
    if (slot->taken.compare_exchange_strong(free, true)) {
      slot_ = slot;
      return;
    }
  }
  slot_ = new Slot;
  slot_->taken = true;
  slot_->next = slots.load();
  while (!slots.compare_exchange_weak(slot_->next, slot_)) {
  }
}

RemovedAtSignal::~RemovedAtSignal() {
  Release();
  slot_->taken = false;
}

bool RemovedAtSignal::Hold(const std::string& path) {
  Release();
  if (path.size() >= PATH_MAX) return false;
  slot_->generation.fetch_add(1);
  for (std::size_t i = 0; i < path.size(); ++i) slot_->path[i].store(path[i]);
  slot_->path[path.size()].store('\0');
  slot_->generation.fetch_add(1);
  slot_->holding = true;
  return true;
}

void RemovedAtSignal::Release() { slot_->holding = false; }

}  // namespace facetta_tool
