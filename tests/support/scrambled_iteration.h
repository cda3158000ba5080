// A host whose iteratePixels visits the pixels of a pass in an order of its
// choosing (shuffled, or as other hosts hand them out), spread over several
// threads that run at the same time: what the effect's pixel functions must
// withstand, since a host's order of visits is its own.
#pragma once

#include <cstdint>

#include "refhost/effect_host.h"

namespace facetta::test {

// How the threads share out a pass.
enum class Visiting {
  Shuffled,        // the pixels shuffled, every threads-th one a thread's
  RowsInOrder,     // rows claimed top to bottom from one counter
  ColumnsInOrder,  // columns claimed left to right, each visited top to bottom
  PixelTasks,      // one pixel a task, claimed in row order from one counter
};

struct VisitOrder {
  uint32_t seed = 1;  // draws the shuffle
  int threads = 1;    // the caller and threads - 1 more
  Visiting visiting = Visiting::Shuffled;
};

// From now on `host` runs every pixel pass in `order`, which must outlive the
// host's renders; the host's other services stay its own.
void ScrambleVisits(refhost::EffectHost& host, const VisitOrder* order);

}  // namespace facetta::test
