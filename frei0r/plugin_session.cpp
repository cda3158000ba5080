#include "frei0r/plugin_session.h"

#include <exception>
#include <mutex>

#include "frei0r/plugin_locator.h"

namespace facetta::frei0r {

namespace {

struct ProcessState {
  std::mutex mutex;
  int initCalls = 0;
  std::shared_ptr<const PluginSession> session;
  std::shared_ptr<util::ThreadPool> pool;
};

// Never destroyed: at exit the host's threads may still be in the adapter, and
// the thread library may be gone before this module's destructors would run.
ProcessState& Process() {
  static ProcessState& state = *new ProcessState;
  return state;
}

// MLT's threads property renders slices as separate frames, and the bevel
// follows the opaque box of the whole frame.
constexpr char kExplanation[] =
    "Gives the opaque content of the frame a bevelled look, lit from a chosen angle with a "
    "chosen colour and intensity. Needs whole frames: a frame handed over in slices is "
    "bevelled slice by slice.";

std::shared_ptr<const PluginSession> LoadSession() {
  auto session = std::make_shared<PluginSession>();
  try {
    const std::string path = PluginPath();
    session->library = std::make_unique<refhost::PluginLibrary>(path);
    // A session of its own, so the table is known before any instance exists.
    refhost::EffectHost probe(*session->library);
    if (const std::string failure = probe.Start(); !failure.empty()) {
      throw refhost::HostError(path + ": " + failure);
    }
    session->parameters = ParametersFromDefinitions(probe.definitions());
  } catch (const std::exception& error) {
    session->parameters.clear();
    session->library.reset();
    session->failure = refhost::OneLine(error.what());
  }
  session->explanation =
      session->failure.empty() ? kExplanation : "Facetta could not be loaded: " + session->failure;
  return session;
}

}  // namespace

std::shared_ptr<const PluginSession> CurrentSession() {
  ProcessState& process = Process();
  std::lock_guard lock(process.mutex);
  if (!process.session) process.session = LoadSession();
  return process.session;
}

std::shared_ptr<util::ThreadPool> CurrentPool() {
  ProcessState& process = Process();
  std::lock_guard lock(process.mutex);
  if (!process.pool) process.pool = std::make_shared<util::ThreadPool>();
  return process.pool;
}

void NoteInit() {
  ProcessState& process = Process();
  std::lock_guard lock(process.mutex);
  ++process.initCalls;
}

void NoteDeinit() {
  ProcessState& process = Process();
  std::lock_guard lock(process.mutex);
  if (process.initCalls > 0) --process.initCalls;
  if (process.initCalls == 0) {
    process.session.reset();
    process.pool.reset();
  }
}

}  // namespace facetta::frei0r
