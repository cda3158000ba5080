/*
 * Flattens a message in two steps, first cutting its tail, then copying it character by character,
 * so that "a\r\nb\n" becomes "a; b".
 */
#include "refhost/host_error.h"

namespace facetta::refhost {

std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      line += "; ";
    } else if (c != '\r') {
      line += c;
    }
  }
  return line;
}

}  // namespace facetta::refhost
