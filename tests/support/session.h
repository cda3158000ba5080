// What every test of the plug-in starts from: the built library, loaded once
// as a host loads it, and helpers to look at records byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "refhost/effect_host.h"
#include "refhost/plugin_library.h"

namespace facetta::test {

// Loaded and registered on first use; registration keeps nothing, so one
// load serves every test.
const refhost::PluginLibrary& Plugin();

// Global initialisation and parameter definition, as a host does them before
// its first render; failures are reported to the running test.
void StartSession(refhost::EffectHost& host);

// The first word of the global block, read through the handle as the host
// would; 0 without a block.
uint64_t BlockWord(const Handle handle);

// 16 bytes a line with the offset in front, so a failing comparison points
// at the line that differs.
std::vector<std::string> HexLines(const void* bytes, std::size_t size);

// A record whose every byte is `fill`, so that a write anywhere shows.
template <typename T>
T Patterned(unsigned char fill) {
  T record;
  std::memset(&record, fill, sizeof record);
  return record;
}

}  // namespace facetta::test
