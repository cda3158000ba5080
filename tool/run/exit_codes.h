// What each exit code of the tool means, written once: the help text and
// the man page are made from this table, and the README's table is checked
// against it.
#pragma once

#include <span>
#include <string>

namespace facetta::run {

struct ExitCodeMeaning {
  const char* codes;  // "3", or a range "129-159"
  const char* meaning;
};

std::span<const ExitCodeMeaning> ExitCodeMeanings();

// What a render farm does with them, one line.
inline constexpr char kExitCodesOnAFarm[] =
    "On a render farm 5, 6 and 129 to 159 mean run the task again; 1 to 4 mean the job is wrong.";

// The table as the help shows it: "Exit codes:", then a row a code, its
// meaning wrapped to `width` columns under itself.
std::string ExitCodesText(std::size_t width = 88);

}  // namespace facetta::run
