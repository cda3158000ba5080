/*
 * Holds the effect's default texts as exported data and looks texts up through the host. Each text
 * is a key, an equals sign and the default wording. GlobalInit opens the table starting from the
 * header's address, and FetchText then reads entries by the resulting reference.
 */
#include "effect/string_table.h"

#include <cstring>

namespace {

constexpr char kAboutText[] =
    "$$$/VX/Facetta/LStr/0000=Facetta, v%ld.%ld#{cr}#{cr}"
    "Copyright 2026 VORN. All rights reserved.#{cr}#{cr}"
    "Give a beveled appearance to layer edges.";
constexpr char kEdgeThickness[] = "$$$/VX/Facetta/LStr/0001=Edge Thickness";
constexpr char kLightAngle[] = "$$$/VX/Facetta/LStr/0002=Light Angle";
constexpr char kLightColor[] = "$$$/VX/Facetta/LStr/0003=Light Color";
constexpr char kLightIntensity[] = "$$$/VX/Facetta/LStr/0004=Light Intensity";
constexpr char kTableName[] = "VORN_Facetta";

constexpr uint64_t kAllBits = ~uint64_t{0};

}  // namespace

StringTableEntry VORN_Facetta_G_ztab[StrEntryCount] = {
    {kAboutText, {0, 0, 0}},  {kEdgeThickness, {0, 0, 0}},  {kLightAngle, {0, 0, 0}},
    {kLightColor, {0, 0, 0}}, {kLightIntensity, {0, 0, 0}}, {nullptr, {kAllBits, kAllBits, 0}},
};

StringTableHeader VORN_Facetta_G_zhdr = {kTableName, StrEntryCount, VORN_Facetta_G_ztab, 0};

StringTableHeader* VORN_Facetta_G_zref = &VORN_Facetta_G_zhdr;

namespace facetta {

namespace {

// The default text of an entry (what follows "="), for when the host has no
// text to give.
const char* DefaultText(int32_t index) {
  // The last entry has a null text, which strchr must not be given, so the valid indexes end one
  // before it. Index 1 yields "Edge Thickness".
  if (index < 0 || index >= StrEntryCount - 1) return "";
  const char* text = VORN_Facetta_G_ztab[index].text;
  const char* equals = std::strchr(text, '=');
  return equals ? equals + 1 : text;
}

}  // namespace

const char* FetchText(const HostInRecord* in, StringTableRef ref, int32_t index) {
  const char* text = in->getString(ref, index, 0, 0);
  return text ? text : DefaultText(index);
}

}  // namespace facetta
