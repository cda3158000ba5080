// The limits a system sets on a process beside its memory: the descriptors it
// may hold open (ulimit -n) and the size of the files it may write (ulimit
// -f). Running into one is a shortage of resources, never a fault of the
// file: these say which failures are one and name the limit for the user.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>

namespace facetta::util {

// The soft limit of `resource` (RLIMIT_AS, RLIMIT_NOFILE, ...); none when
// it is unlimited or cannot be read.
std::optional<rlim_t> SoftLimit(int resource);

// Whether `error` (an errno) says that no descriptor could be had: the
// process's limit (EMFILE) or the system's table (ENFILE).
bool IsOutOfDescriptors(int error);

// " (open files are limited to 48 by ulimit -n)" for EMFILE, the system's
// table for ENFILE, else "".
std::string DescriptorLimitNote(int error);

// " (the file size is limited to 3000 KiB by ulimit -f)" under a limit, else "".
std::string FileSizeLimitNote();

// Whether the file at `path` is as large as the file-size limit lets it be.
bool ReachesFileSizeLimit(const std::string& path);

// The note for a write that failed with `error`: the file-size limit for
// EFBIG, the descriptor limit for EMFILE and ENFILE, else "".
std::string LimitNoteOf(int error);

// EMFILE or ENFILE when `text` (a loader's message, which comes with no
// errno) gives the system's words for one, else 0.
int DescriptorErrorNamedIn(const std::string& text);

// How many more descriptors the process may open under its limit; none when
// the limit is too high to count against.
std::optional<int> DescriptorsLeft();

}  // namespace facetta::util
