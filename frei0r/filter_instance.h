// One frei0r instance: a session of the effect of its own (global init,
// parameter definition, a render per frame, release at the end), the two
// images it renders between, kept for every frame of its fixed size, and its
// parameter values both as frei0r set them and as the render takes them.
//
// Instances share only the loaded library and the thread pool, both safe for
// concurrent use. frei0r has the host call each instance from one thread at a
// time, which is the exclusion that global initialisation and release need, so
// a session per instance keeps instances independent of each other.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frei0r/frei0r_api.h"
#include "frei0r/plugin_session.h"
#include "refhost/effect_host.h"
#include "refhost/image.h"
#include "util/thread_pool.h"

namespace facetta::frei0r {

class FilterInstance {
 public:
  // Null, with one line on stderr, when the plug-in cannot serve.
  static std::unique_ptr<FilterInstance> Create(unsigned width, unsigned height);

  FilterInstance(std::shared_ptr<const PluginSession> session,
                 std::shared_ptr<util::ThreadPool> pool, int32_t width, int32_t height);
  FilterInstance(const FilterInstance&) = delete;
  FilterInstance& operator=(const FilterInstance&) = delete;

  // An index beyond the table, or a value frei0r cannot mean (NaN), is ignored.
  void SetParameter(int index, const void* value);
  void GetParameter(int index, void* value) const;
  // Renders one frame; never changes a parameter. A frame the effect refuses
  // comes out as it went in, and the first refusal is told on stderr.
  void Update(const uint32_t* inframe, uint32_t* outframe);

 private:
  // What frei0r set, handed back unchanged by GetParameter.
  union Frei0rValue {
    double number;
    f0r_param_color_t color;
  };

  std::string Start();
  const Frei0rParameter* Parameter(int index) const;

  // Declared first: the host below uses the library to the end of its life.
  std::shared_ptr<const PluginSession> session_;
  std::shared_ptr<util::ThreadPool> pool_;
  refhost::EffectHost host_;
  refhost::Image input_;
  refhost::Image output_;
  refhost::ParamValues values_;
  std::vector<Frei0rValue> shown_;
  bool refusalTold_ = false;
};

}  // namespace facetta::frei0r
