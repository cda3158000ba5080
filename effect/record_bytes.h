// Parameter records are read and written field by field at their wire
// offsets: a definition writes only its own fields, so the rest keeps what
// earlier ones left, and no union member is ever read as another.
#pragma once

#include <cstddef>
#include <cstring>

#include "host/host_interface.h"

namespace facetta {

template <typename T>
void StoreAt(ParamDefRecord& record, std::size_t offset, T value) {
  std::memcpy(reinterpret_cast<unsigned char*>(&record) + offset, &value, sizeof value);
}

template <typename T>
T LoadAt(const ParamDefRecord* record, std::size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(record) + offset, sizeof value);
  return value;
}

}  // namespace facetta
