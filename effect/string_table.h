// The localized string table, exported as data that the host reads (its
// layout is the wire's): six entries, the header, and a word holding the
// header's address.
#pragma once

#include <cstdint>

#include "effect/plugin_export.h"
#include "host/host_interface.h"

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

// Fetches entry `index` through the host, falling back to the default text
// when the host returns none.
const char* FetchText(const HostInRecord* in, StringTableRef ref, int32_t index);

}  // namespace facetta
