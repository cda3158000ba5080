// The simplest parallel host: the rows of a pixel pass in chunks claimed in
// order, top to bottom, from one counter by the pool's threads, as most hosts
// hand out rows. The reference host spreads its chunks over the frame instead;
// the benchmark measures under both.
#pragma once

#include "refhost/effect_host.h"
#include "util/thread_pool.h"

namespace facetta::bench {

// From now on `host` runs every iteratePixels pass in order on `pool`, which
// must outlive the host's renders; its other services stay its own. The
// source world of a pass, when there is one, must hold the whole area.
void VisitInOrder(refhost::EffectHost& host, util::ThreadPool& pool);

}  // namespace facetta::bench
