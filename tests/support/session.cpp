/*
 * Loads the plug-in for the tests, starts hosts on it and turns raw memory into values and text
 * that a test can compare.
 */
#include "tests/support/session.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace facetta::test {

const refhost::PluginLibrary& Plugin() {
  static const refhost::PluginLibrary library(FACETTA_PLUGIN_PATH);
  return library;
}

void StartSession(refhost::EffectHost& host) { EXPECT_EQ(host.Start(), ""); }

uint64_t BlockWord(const Handle handle) {
  uint64_t word = 0;
  // Either the handle or the pointer it leads to may be null.
  if (handle && *handle) std::memcpy(&word, *handle, sizeof word);
  return word;
}

std::vector<std::string> HexLines(const void* bytes, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  std::vector<std::string> lines;
  for (std::size_t line = 0; line < size; line += 16) {
    // The bytes take 48 characters and the terminator one, which leaves seven for the offset and
    // its colon.
    char text[8 + 16 * 3];
    int length = std::snprintf(text, sizeof text, "%03zx:", line);
    for (std::size_t i = line; i < size && i < line + 16; ++i) {
      length += std::snprintf(text + length, sizeof text - length, " %02x", at[i]);
    }
    lines.emplace_back(text, length);
  }
  return lines;
}

}  // namespace facetta::test
