/*
 * Holds the table of exit codes and lays it out as plain text for the help. ExitCodeMeanings hands
 * out the raw rows, and ExitCodesText formats the same rows, so both follow one edit of the table.
 */
#include "tool/run/exit_codes.h"

#include "tool/run/tool_messages.h"

namespace facetta::run {

namespace {

// Rows are printed in this order. Backquotes may be used in a meaning, as the help strips them.
constexpr ExitCodeMeaning kMeanings[] = {
    {"0", "success"},
    {"1",
     "the plug-in could not be loaded or initialised, or returned a non-zero code (named in the "
     "message); or the image library module a file's format needs could not be loaded"},
    {"2",
     "a bad option, value, frame pattern or range, or an address or port that `preview` cannot "
     "listen on"},
    {"3",
     "an input that is missing, unreadable, corrupt or cut short, empty, larger than 32767 × "
     "32767, with channels other than grey, RGB and alpha, or a missing frame"},
    {"4",
     "an output with an unknown extension or a format that writes no file, in a missing folder, "
     "the same file as an input of the run, a `-d` type its format cannot hold, or one that "
     "exists under `-n`"},
    {"5",
     "out of memory: memory, address space, a thread or a descriptor (`ulimit -n`) that the run "
     "needs could not be had, or a frame larger than `--memory` or the memory available"},
    {"6",
     "a write failed while the run was going: disk full, an I/O error, a folder that became "
     "read-only, a file-size limit (`ulimit -f`) or no descriptor left for the output"},
    {"129-159",
     "stopped by a signal: 128 + its number (129 SIGHUP, 130 SIGINT, 131 SIGQUIT, 143 SIGTERM); "
     "the frames already written are kept, each complete, and no temporary file is left"},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const ExitCodeMeaning> ExitCodeMeanings() { return kMeanings; }

std::string ExitCodesText(std::size_t width) {
  // The longest code, "129-159", takes 9 columns with its two leading spaces, which leaves 2
  // blanks before the meaning. The resize below would cut a label longer than 11, so a longer code
  // needs a larger indent.
  constexpr std::size_t kIndent = 11;
  std::string text = "Exit codes:\n";
  for (const ExitCodeMeaning& row : kMeanings) {
    std::string code = std::string("  ") + row.codes;
    code.resize(kIndent, ' ');
    // The help is plain text: the README's backquotes are left out.
    std::string meaning = row.meaning;
    // Done before wrapping, so that removed characters do not count towards a line's width.
    std::erase(meaning, '`');
    text += code + Wrapped(meaning, kIndent, width) + "\n";
  }
  // The closing sentence starts at the left margin, and no newline is added after it.
  return text + Wrapped(kExitCodesOnAFarm, 0, width);
}

}  // namespace facetta::run
