/*
 * Reads the soft RLIMIT_AS afresh on each call, either to subtract the pages now mapped from it or
 * to word it in MiB.
 */
#include "util/address_space.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "util/resource_limits.h"

namespace facetta::util {

namespace {

// The first field of /proc/self/statm: the pages mapped, which is what the
// limit counts.
std::optional<std::size_t> AddressSpaceUsed() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return std::nullopt;
  unsigned long pages = 0;
  const bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  if (!read) return std::nullopt;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<std::size_t> AddressSpaceLeft() {
  const std::optional<rlim_t> limit = SoftLimit(RLIMIT_AS);
  if (!limit) return std::nullopt;
  // A count that cannot be read becomes 0, so the whole limit is then reported as left.
  const std::size_t used = AddressSpaceUsed().value_or(0);
  // Usage can exceed a limit lowered after the memory was mapped; the comparison keeps the
  // unsigned subtraction from wrapping.
  return *limit > used ? static_cast<std::size_t>(*limit - used) : 0;
}

std::string AddressSpaceLimitNote() {
  const std::optional<rlim_t> limit = SoftLimit(RLIMIT_AS);
  if (!limit) return "";
  return " (address space limited to " + std::to_string(*limit >> 20) + " MiB)";
}

}  // namespace facetta::util
