// The checks every render must pass whatever its extents, values and pixels:
// the fuzz target's body, also run by the regular tests on the fuzz corpus
// and on what the fuzzer found.
#pragma once

#include <string>

#include "refhost/effect_host.h"
#include "refhost/plugin_library.h"
#include "tests/support/render_case.h"
#include "tests/support/scrambled_iteration.h"
#include "util/thread_pool.h"

namespace facetta::test {

// Renders a case with one thread, on a pool of several and with a host that
// visits pixels in a shuffled order on several threads, and checks the
// result: the code; the output a copy of the input, cleared, untouched or,
// when shaded, with the input's alpha and the plain model's pixels; guard
// bytes after every row of both intact; the input unchanged; and the same
// bytes from all three hosts.
class RenderChecker {
 public:
  RenderChecker(const refhost::PluginLibrary& plugin, int threads);

  // Empty when every check holds, else what failed, one line each.
  std::string Check(const RenderCase& c);

 private:
  util::ThreadPool pool_;
  refhost::EffectHost single_;
  refhost::EffectHost pooled_;
  VisitOrder order_;
  refhost::EffectHost scrambled_;
};

}  // namespace facetta::test
