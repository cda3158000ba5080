// The `facetta render` line that renders what the page shows: the page puts
// the option of each control between the two parts, so the line it offers
// for copying and the job of its Render button are the same.
#pragma once

#include <string>
#include <string_view>

namespace facetta::preview {

struct RenderLine {
  std::string program;  // as the user started the tool
  std::string input;
  std::string output;
  std::string plugin;  // empty: the one the tool finds itself
};

// A word for a POSIX shell: as it is when it holds nothing the shell reads,
// else in single quotes.
std::string ShellWord(std::string_view word);

// "facetta render IN OUT", each word quoted for the shell.
std::string CommandPrefix(const RenderLine& line);
// " --plugin PATH" when one was named, else empty.
std::string CommandSuffix(const RenderLine& line);

}  // namespace facetta::preview
