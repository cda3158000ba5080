// What the adapter keeps once per process: the plug-in as loaded, with the
// parameter table its definitions make, and the thread pool every instance's
// pixel passes share.
//
// frei0r lets a host ask for parameter info before f0r_init and without an
// instance (MLT does), so the plug-in is loaded at the first need, whatever
// it is, and kept, together with a failure to load it, until the last
// f0r_deinit. Instances hold their own references, so one still alive when a
// host deinitialises early keeps what it renders with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frei0r/parameter_table.h"
#include "refhost/effect_host.h"
#include "refhost/plugin_library.h"
#include "util/thread_pool.h"

namespace facetta::frei0r {

struct PluginSession {
  std::unique_ptr<refhost::PluginLibrary> library;  // null when it could not be loaded
  std::vector<Frei0rParameter> parameters;
  // Why the plug-in cannot serve, on one line; empty when it can.
  std::string failure;
  // What the host shows about the filter, the failure included.
  std::string explanation;
};

// Both are safe to call from several threads at once.
std::shared_ptr<const PluginSession> CurrentSession();
std::shared_ptr<util::ThreadPool> CurrentPool();

// Hosts call f0r_init once per filter they open, not once per process: the
// work is done at the first need and undone when the calls are balanced.
void NoteInit();
void NoteDeinit();

}  // namespace facetta::frei0r
