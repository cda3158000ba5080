// A host whose iteratePixels visits the pixels of a pass in a shuffled order,
// spread over several threads that run at the same time: what the effect's
// pixel functions must withstand, since a host's order of visits is its own.
#pragma once

#include <cstdint>

#include "refhost/effect_host.h"

namespace facetta_test {

struct VisitOrder {
  uint32_t seed = 1;  // draws the shuffle
  int threads = 1;    // the caller and threads - 1 more
};

// From now on `host` runs every pixel pass in `order`, which must outlive the
// host's renders; the host's other services stay its own.
void ScrambleVisits(refhost::EffectHost& host, const VisitOrder* order);

}  // namespace facetta_test
