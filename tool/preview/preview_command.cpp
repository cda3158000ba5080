#include "tool/preview/preview_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "tool/preview/frame_source.h"
#include "tool/preview/preview_server.h"
#include "tool/preview/render_line.h"
#include "tool/run/frame_pattern.h"
#include "tool/run/frame_plan.h"
#include "tool/run/interruption.h"
#include "tool/run/tool_messages.h"

extern char** environ;

namespace facetta::preview {

namespace {

using run::ExitCode;

constexpr auto kInterruptPoll = std::chrono::milliseconds(50);

// The desktop's browser, through xdg-open; a failure to start it is said
// and the server goes on, since the address is printed anyway.
void OpenInBrowser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string address = url;
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    std::fprintf(run::ToolMessages(),
                 "facetta: xdg-open: cannot open a browser (%s); open the address above\n",
                 std::strerror(failed));
    return;
  }
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

std::string DefaultOutputFor(const std::string& input) {
  const std::filesystem::path path(input);
  const std::string name = path.filename().string();
  std::filesystem::path output = path;
  if (const std::optional<run::FramePattern> pattern = run::FramePattern::Parse(input)) {
    // Compositors read the frame number last, so the mark goes before the
    // number and the one separator in front of it: shot-facetta.####.png.
    std::size_t at = pattern->namePrefix().size();
    if (at > 0 && std::string_view("._-").find(name[at - 1]) != std::string_view::npos) --at;
    const std::string stem = at == 0 ? "facetta." : name.substr(0, at) + "-facetta";
    output.replace_filename(stem + name.substr(at));
    return output.string();
  }
  output.replace_filename(path.stem().string() + "-facetta" + path.extension().string());
  return output.string();
}

int RunPreview(const PreviewStart& start, run::EffectSession& session, util::ThreadPool& pool) {
  const RenderLine line{
      start.program, start.input,
      start.options.output.empty() ? DefaultOutputFor(start.input) : start.options.output,
      start.plugin};
  // The Render button's job must be one render would run, so it is checked
  // as render checks it, before the server starts.
  run::PlanFrames(line.input, line.output, std::nullopt);
  FrameSource source(start.input);
  PreviewServer server(session, pool, source, line, start.options.bind, start.options.port);

  std::printf("Previewing %s at %s\nThe page's Render button writes %s. Ctrl-C stops the server.\n",
              start.input.c_str(), server.Url().c_str(), line.output.c_str());
  std::fflush(stdout);
  if (start.options.open) OpenInBrowser(server.Url());

  std::atomic<bool> serving{true};
  // Stopping before the server runs does nothing, so a Ctrl-C that comes
  // early is acted on until the server has stopped.
  std::thread watcher([&] {
    while (serving) {
      if (run::Interrupted()) server.Stop();
      std::this_thread::sleep_for(kInterruptPoll);
    }
  });
  server.Run();
  serving = false;
  watcher.join();
  const std::optional<run::ToolError> jobInterrupted = server.renderJob().Wait();
  return run::ReportFailure(
      run::InterruptedExitCode(),
      jobInterrupted ? "preview stopped; its render was " + std::string(jobInterrupted->what())
                     : "preview stopped");
}

}  // namespace facetta::preview
