/*
 * Turns a RenderCommand into the two ends of a shell line, passing each path through ShellWord so
 * that it stays one argument.
 */
#include "tool/preview/render_command.h"

#include <algorithm>
#include <cctype>

namespace facetta::preview {

std::string ShellWord(std::string_view word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("_-./:=@%+,").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(word);
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote closes them, adds an escaped one
  // and reopens them: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string CommandPrefix(const RenderCommand& command) {
  return ShellWord(command.program) + " render " + ShellWord(command.input) + " " +
         ShellWord(command.output);
}

std::string CommandSuffix(const RenderCommand& command) {
  return command.plugin.empty() ? std::string() : " --plugin " + ShellWord(command.plugin);
}

}  // namespace facetta::preview
