// The localized string table, exported as data that the host reads: six
// 32-byte entries, a 32-byte header, and a word holding the header's address.
#pragma once

#include <cstdint>

#include "effect/plugin_export.h"
#include "host/host_interface.h"

struct StringTableEntry {
  const char* text;  // "KEY=default text"; null in the terminator
  uint64_t hostWords[3];
};

struct StringTableHeader {
  const char* tableName;
  int64_t entryCount;  // the terminator is counted
  StringTableEntry* entries;
  uint64_t hostWord;
};

static_assert(sizeof(StringTableEntry) == 32 && offsetof(StringTableEntry, hostWords) == 8);
static_assert(sizeof(StringTableHeader) == 32 && offsetof(StringTableHeader, entryCount) == 8 &&
              offsetof(StringTableHeader, entries) == 16 &&
              offsetof(StringTableHeader, hostWord) == 24);

// Entry indexes.
enum : int32_t {
  StrAboutText = 0,
  StrEdgeThickness = 1,
  StrLightAngle = 2,
  StrLightColor = 3,
  StrLightIntensity = 4,
  StrEntryCount = 6,
};

// Writable, as the host expects; the effect itself never writes them.
FACETTA_EXPORT StringTableEntry VORN_Facetta_G_ztab[StrEntryCount];
FACETTA_EXPORT StringTableHeader VORN_Facetta_G_zhdr;
FACETTA_EXPORT StringTableHeader* VORN_Facetta_G_zref;

namespace facetta {

// The default text of an entry (what follows "="), for when the host has no
// text to give.
const char* DefaultText(int32_t index);

// Fetches entry `index` through the host, falling back to the default text
// when the host returns none.
const char* FetchText(const HostInRecord* in, StringTableRef ref, int32_t index);

}  // namespace facetta
