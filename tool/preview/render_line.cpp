/*
 * Writes a RenderLine as shell text in two parts, quoting through ShellWord each field that needs
 * it.
 */
#include "tool/preview/render_line.h"

#include <algorithm>
#include <cctype>

namespace facetta::preview {

std::string ShellWord(std::string_view word) {
  // An empty word is not plain: unquoted it would vanish and shift the arguments after it, so it
  // becomes ''.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("_-./:=@%+,").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string CommandPrefix(const RenderLine& line) {
  return ShellWord(line.program) + " render " + ShellWord(line.input) + " " +
         ShellWord(line.output);
}

std::string CommandSuffix(const RenderLine& line) {
  // The leading space lets this follow other text directly.
  return line.plugin.empty() ? std::string() : " --plugin " + ShellWord(line.plugin);
}

}  // namespace facetta::preview
