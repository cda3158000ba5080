// Signals while an output is being written, on a disk that stalls in fsync
// (the preloaded stalled_disk module): every terminating signal, once or
// twice, ends the run with 128 + the signal and one line, the temporary file
// gone and the old output untouched. After SIGKILL the old output is intact
// too, and a later run into the folder removes what the killed run left, but
// never a file of a live run, of another host or of another user.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "tests/support/tool_run.h"
#include "util/run_stamp.h"

namespace facetta::test {
namespace {

namespace fs = std::filesystem;

// Starts the tool with a preloaded fsync that stalls, waits for a marker file that proves the
// stall, and only then sends signals. The marker lives in a folder of its own, so listings of the
// output folder show just what the tool did. One test walks a table of signals and compares exit
// code, message and files; the other plants temporary files under the stamps of other runs, kills
// a real run and checks which files a later run removes. The text below stands in for an earlier
// output and has to survive in both.
constexpr char kOldOutput[] = "the output of an earlier run";

// The defaults, written {} in the tables, stall the first output and let its fsync fail once a
// signal has been handled. Folders are not counted, so with one output file per frame, at = 3
// stalls the third frame.
struct Stall {
  int at = 1;               // which fsync of a regular file stalls
  bool untilSignal = true;  // or for ever
};

// Both settings travel as environment variables, which the preloaded module reads inside the
// tool's process. The time limit matters most for a stall without end, where fsync itself never
// returns.
ToolRunOptions StalledDisk(const ScratchFolder& markers, const Stall& stall) {
  ToolRunOptions options;
  options.environment = {
      std::string("LD_PRELOAD=") + FACETTA_TEST_STALLED_DISK,
      "FACETTA_TEST_STALL_AT=" + std::to_string(stall.at),
      "FACETTA_TEST_STALL_MARKER=" + (markers / "stalled"),
      std::string("FACETTA_TEST_STALL_UNTIL=") + (stall.untilSignal ? "signal" : "never")};
  options.timeLimit = std::chrono::seconds(60);
  return options;
}

bool Exists(const std::string& path) { return fs::exists(path); }

// The tool's temporary files start with a dot, so this finds them without knowing the rest of
// their names.
std::vector<std::string> HiddenEntries(const ScratchFolder& folder) {
  std::vector<std::string> hidden;
  for (const std::string& name : folder.Entries()) {
    if (name.starts_with(".")) hidden.push_back(name);
  }
  return hidden;
}

TEST(Signals, EndTheRunWithNothingHalfWritten) {
  // The exit code is 128 + the last signal sent: SIGINT followed by SIGTERM gives 128 + 15 = 143,
  // not 130. Rows with {1, false} cannot end by fsync failing, so they cover the second signal and
  // the 5-second limit.
  const struct {
    const char* label;
    std::vector<int> signals;
    bool sequence;
    Stall stall;
    int exitCode;
    std::string line;
  } rows[] = {
      {"SIGHUP", {SIGHUP}, false, {}, 129, "facetta: out.png: interrupted by SIGHUP, not written"},
      {"SIGINT", {SIGINT}, false, {}, 130, "facetta: out.png: interrupted by SIGINT, not written"},
      {"SIGQUIT",
       {SIGQUIT},
       false,
       {},
       131,
       "facetta: out.png: interrupted by SIGQUIT, not written"},
      {"SIGTERM",
       {SIGTERM},
       false,
       {},
       143,
       "facetta: out.png: interrupted by SIGTERM, not written"},
      {"SIGUSR1",
       {SIGUSR1},
       false,
       {},
       138,
       "facetta: out.png: interrupted by SIGUSR1, not written"},
      {"SIGXCPU",
       {SIGXCPU},
       false,
       {},
       152,
       "facetta: out.png: interrupted by SIGXCPU, not written"},
      {"SIGTERM at the third of four frames",
       {SIGTERM},
       true,
       {3, true},
       143,
       "facetta: interrupted by SIGTERM with 2 of 4 frames written, each of them complete"},
      {"SIGINT, then SIGTERM, on a disk that never answers",
       {SIGINT, SIGTERM},
       false,
       {1, false},
       143,
       "facetta: interrupted by SIGINT, then SIGTERM: stopped at once, its temporary files "
       "removed"},
      {"SIGINT twice",
       {SIGINT, SIGINT},
       false,
       {1, false},
       130,
       "facetta: interrupted by SIGINT twice: stopped at once, its temporary files removed"},
      {"SIGTERM once, on a disk that never answers",
       {SIGTERM},
       false,
       {1, false},
       143,
       "facetta: interrupted by SIGTERM and still running 5 seconds later: stopped at once, its "
       "temporary files removed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    ScratchFolder markers;
    std::vector<std::string> arguments;
    std::string oldOutput;
    if (row.sequence) {
      for (int frame = 1; frame <= 4; ++frame) {
        WriteChannels(folder / ("in.000" + std::to_string(frame) + ".png"),
                      PatternChannels(16, 12, 4, frame));
      }
      // The old output sits at the frame that stalls, the third, so it is the one at risk when the
      // signal arrives.
      oldOutput = folder / "out.0003.png";
      arguments = {"render", "in.####.png", "out.####.png", "--threads", "1"};
    } else {
      WriteChannels(folder / "in.png", PatternChannels(16, 12, 4));
      oldOutput = folder / "out.png";
      arguments = {"render", "in.png", "out.png", "--threads", "1"};
    }
    WriteBytes(oldOutput, kOldOutput);
    // Listed after the old output is written and before the run starts, so a leftover temporary
    // file would show up as an extra entry.
    std::vector<std::string> expected = folder.Entries();
    // The sorted list holds four inputs at positions 0 to 3 and out.0003.png at 4. Inserting at 4
    // puts the two finished frames ahead of it and keeps the order.
    if (row.sequence) expected.insert(expected.begin() + 4, {"out.0001.png", "out.0002.png"});

    RunningTool tool(arguments, folder.path(), StalledDisk(markers, row.stall));
    ASSERT_TRUE(tool.WaitUntil([&] { return Exists(markers / "stalled"); }));
    for (std::size_t at = 0; at < row.signals.size(); ++at) {
      // An ordinary signal that is already pending is not queued again, so a second SIGINT sent
      // too early could merge with the first. The file appears once the first handler has
      // returned.
      if (at > 0) {
        ASSERT_TRUE(tool.WaitUntil([&] { return Exists(markers / "stalled.handled"); }));
      }
      tool.Signal(row.signals[at]);
    }
    const ToolRun run = tool.Wait();
    // The tool has to exit by itself with the code, not die of the signal.
    EXPECT_FALSE(run.endedBySignal);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_EQ(run.err, row.line + "\n");
    EXPECT_EQ(folder.Entries(), expected);
    EXPECT_EQ(FileBytes(oldOutput), kOldOutput);
    if (row.sequence) {
      // Decoding the last finished frame shows that it is a whole image, not just a name in the
      // folder.
      EXPECT_EQ(ReadChannels(folder / "out.0002.png").width, 16);
    }
  }
}

// Outputs are flushed and renamed off the frames' threads: while the disk
// holds the first frame's flush, the next frame is written (under its
// temporary name), no output takes its name before its bytes are on disk,
// and a signal then leaves nothing behind.
TEST(Signals, AFlushThatWaitsOnTheDiskHoldsBackNoFrame) {
  ScratchFolder folder;
  ScratchFolder markers;
  for (int frame = 1; frame <= 3; ++frame) {
    WriteChannels(folder / ("in.000" + std::to_string(frame) + ".png"),
                  PatternChannels(16, 12, 4, frame));
  }
  const std::vector<std::string> inputs = folder.Entries();
  RunningTool tool({"render", "in.####.png", "out.####.png", "--threads", "1"}, folder.path(),
                   StalledDisk(markers, {1, true}));
  ASSERT_TRUE(tool.WaitUntil([&] { return Exists(markers / "stalled"); }));
  const auto written = [&](const std::string& output) {
    for (const std::string& name : HiddenEntries(folder)) {
      if (name.starts_with("." + output + ".facetta-")) return true;
    }
    return false;
  };
  ASSERT_TRUE(tool.WaitUntil([&] { return written("out.0002.png"); }));
  EXPECT_FALSE(Exists(folder / "out.0001.png"));
  EXPECT_FALSE(Exists(folder / "out.0002.png"));

  tool.Signal(SIGTERM);
  const ToolRun run = tool.Wait();
  EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
  EXPECT_EQ(run.err,
            "facetta: interrupted by SIGTERM with 0 of 3 frames written, each of them complete\n");
  EXPECT_EQ(folder.Entries(), inputs);
}

// A process that has ended: its id names no live process with its start.
int64_t EndedProcessId() {
  // The child leaves through _exit, so it neither flushes output buffers copied from the test
  // process nor runs its exit handlers.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  // Until it is reaped, an ended child remains as a zombie that still holds its id.
  waitpid(child, nullptr, 0);
  return child;
}

TEST(Signals, ALaterRunRemovesOnlyWhatEndedRunsOfThisHostLeft) {
  ScratchFolder folder;
  ScratchFolder markers;
  WriteChannels(folder / "in.png", PatternChannels(16, 12, 4));
  WriteBytes(folder / "killed.png", kOldOutput);

  // Temporary files as other runs name them.
  const util::RunStamp here = util::CurrentRun();
  const auto stampWith = [&](auto change) {
    util::RunStamp stamp = here;
    change(stamp);
    return stamp;
  };
  const int64_t ended = EndedProcessId();
  const struct {
    const char* label;
    util::RunStamp stamp;
    bool removed;
    bool otherUser = false;
  } others[] = {
      {"an ended run of this host", stampWith([&](auto& s) { s.pid = ended; }), true},
      {"a run of this host whose id a later process took",
       stampWith([&](auto& s) { s.start = here.start + 1; }), true},
      {"a live run of this host", here, false},
      {"a run of another host", stampWith([&](auto& s) {
         s.host = "elsewhere";
         s.pid = ended;
       }),
       false},
      {"a run in another process-id namespace", stampWith([&](auto& s) {
         s.place ^= 1u;
         s.pid = ended;
       }),
       false},
      {"an ended run of another user", stampWith([&](auto& s) { s.pid = ended; }), false, true},
  };
  std::vector<std::string> names;
  for (const auto& other : others) {
    names.push_back(util::TemporaryName("other.png", other.stamp, names.size(), 255));
    WriteBytes(folder / names.back(), other.label);
    // Only root can give a file away; elsewhere the row is another ended run's.
    if (other.otherUser && geteuid() == 0) {
      ASSERT_EQ(chown((folder / names.back()).c_str(), 65534, 65534), 0);
    }
  }

  // A run killed while its output waits on the disk.
  RunningTool killed({"render", "in.png", "killed.png"}, folder.path(),
                     StalledDisk(markers, {1, false}));
  ASSERT_TRUE(killed.WaitUntil([&] { return Exists(markers / "stalled"); }));
  std::vector<std::string> killedLeftover;
  for (const std::string& name : HiddenEntries(folder)) {
    if (name.starts_with(".killed.png.facetta-")) killedLeftover.push_back(name);
  }
  ASSERT_EQ(killedLeftover.size(), 1u);

  // While it lives, a run beside it leaves its file alone.
  ToolRun beside = RunTool({"render", "in.png", "beside.png"}, folder.path());
  ASSERT_EQ(beside.exitCode, 0) << beside.err;
  EXPECT_TRUE(Exists(folder / killedLeftover.front()));

  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.Wait().exitCode, 128 + SIGKILL);
  EXPECT_EQ(FileBytes(folder / "killed.png"), kOldOutput);
  EXPECT_TRUE(Exists(folder / killedLeftover.front()));

  const ToolRun later = RunTool({"render", "in.png", "later.png"}, folder.path());
  ASSERT_EQ(later.exitCode, 0) << later.err;
  EXPECT_FALSE(Exists(folder / killedLeftover.front()));
  for (std::size_t at = 0; at < std::size(others); ++at) {
    SCOPED_TRACE(others[at].label);
    const bool removed = others[at].removed || (others[at].otherUser && geteuid() != 0);
    EXPECT_EQ(Exists(folder / names[at]), !removed);
  }
  EXPECT_EQ(FileBytes(folder / "killed.png"), kOldOutput);
}

}  // namespace
}  // namespace facetta::test
