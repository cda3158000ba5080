// The effect's localized string table as the host reads it: the effect hands
// over the address of its exported header, the host hands back texts by index.
#include <cstring>
#include <new>
#include <string>

#include "refhost/host_services.h"

namespace facetta::refhost {

namespace {

// A table larger than this is taken for a reference that is not a header.
constexpr int64_t kMaxTableEntries = 4096;

}  // namespace

int32_t HostServices::OpenStringTable(StringTableRef* ref, int32_t tableId) {
  if (tableId != kStringTableId || !ref || *ref == 0) return HostErrBadArgument;
  EffectHost* host = CallingHost();
  if (!host) return HostErrNoCall;
  const auto* header = reinterpret_cast<const StringTableHeader*>(*ref);
  if (header->entryCount < 1 || header->entryCount > kMaxTableEntries || !header->entries) {
    return HostErrBadArgument;
  }
  // Open tables are remembered either way, so that a text is only ever served
  // from a table that is open; without rewriting, the key is the header itself.
  std::lock_guard<std::mutex> lock(host->stringTablesMutex_);
  const StringTableRef value =
      host->options_.rewriteStringTableRef ? host->nextTableValue_++ : *ref;
  host->openTables_[value] = *ref;
  *ref = value;
  return 0;
}

const char* HostServices::GetString(StringTableRef ref, int32_t index, int32_t /*unused1*/,
                                    int32_t /*unused2*/) {
  EffectHost* host = CallingHost();
  if (!host) return nullptr;
  const StringTableHeader* header = nullptr;
  {
    std::lock_guard<std::mutex> lock(host->stringTablesMutex_);
    const auto open = host->openTables_.find(ref);
    if (open == host->openTables_.end()) return nullptr;
    header = reinterpret_cast<const StringTableHeader*>(open->second);
  }
  // The last entry is the terminator, never a text.
  if (index < 0 || index >= header->entryCount - 1) return nullptr;
  const char* text = header->entries[index].text;
  if (!text) return nullptr;

  const char* equals = std::strchr(text, '=');
  const char* defaultText = equals ? equals + 1 : text;
  const auto& translations = host->options_.translations;
  if (translations.empty()) return defaultText;
  try {
    const std::string key = equals ? std::string(text, equals) : std::string(text);
    if (const auto translation = translations.find(key); translation != translations.end()) {
      return translation->second.c_str();  // the options live as long as the host
    }
  } catch (const std::bad_alloc&) {
    // nothing may be thrown through the effect's frames; show the default
  }
  return defaultText;
}

int32_t HostServices::CloseStringTable(StringTableRef* ref) {
  EffectHost* host = CallingHost();
  if (!host || !ref) return 0;
  std::lock_guard<std::mutex> lock(host->stringTablesMutex_);
  host->openTables_.erase(*ref);
  return 0;
}

}  // namespace facetta::refhost
