// The frei0r entry points. Each accepts a null instance (MLT goes on calling
// with the null a failed f0r_construct gave it) and lets no exception out.
#include "frei0r/filter_instance.h"
#include "frei0r/frei0r_api.h"
#include "frei0r/plugin_session.h"

namespace {

using facetta::frei0r::FilterInstance;

// The handle is the bare pointer that f0r_construct released.
FilterInstance* Instance(f0r_instance_t instance) { return static_cast<FilterInstance*>(instance); }

}  // namespace

int f0r_init(void) {
  try {
    // Locking the mutex inside can throw, and an exception must not cross into a C caller.
    facetta::frei0r::NoteInit();
  } catch (...) {
  }
  // A plug-in that cannot be loaded is reported by f0r_construct, per instance.
  return 1;
}

void f0r_deinit(void) {
  try {
    facetta::frei0r::NoteDeinit();
  } catch (...) {
  }
}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (!info) return;
  info->name = "Facetta";
  info->author = "VORN";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = FACETTA_VERSION_MAJOR;
  info->minor_version = FACETTA_VERSION_MINOR;
  // Set before the try, so that a failure below leaves a filter without parameters instead of
  // unset fields.
  info->num_params = 0;
  info->explanation = nullptr;
  try {
    const auto session = facetta::frei0r::CurrentSession();
    info->num_params = static_cast<int>(session->parameters.size());
    // The pointer leads into the session's own string. The local reference ends here, but the
    // process keeps another, so the text lasts until f0r_deinit drops the session, or longer if an
    // instance still holds it.
    info->explanation = session->explanation.c_str();
  } catch (...) {
  }
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
  if (!info) return;
  // These stand when the index is out of range or an exception cuts the lookup short.
  info->name = "";
  info->type = F0R_PARAM_DOUBLE;
  info->explanation = nullptr;
  try {
    const auto session = facetta::frei0r::CurrentSession();
    if (param_index < 0 || static_cast<std::size_t>(param_index) >= session->parameters.size()) {
      return;
    }
    const auto& parameter = session->parameters[static_cast<std::size_t>(param_index)];
    info->name = parameter.name.c_str();
    info->type = parameter.type;
    info->explanation = parameter.explanation.c_str();
  } catch (...) {
  }
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  try {
    // Ownership passes to the host here; f0r_destruct is the matching delete.
    return FilterInstance::Create(width, height).release();
  } catch (...) {
    return nullptr;
  }
}

// Deleting null does nothing, so a failed construct needs no test. If the host has already
// deinitialised, this may drop the last reference to the session and with it the library.
void f0r_destruct(f0r_instance_t instance) { delete Instance(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  // SetParameter only checks, converts and assigns, so no try surrounds it.
  if (instance) Instance(instance)->SetParameter(param_index, param);
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
  if (instance) Instance(instance)->GetParameter(param_index, param);
}

void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe,
                uint32_t* outframe) {
  if (!instance) return;
  try {
    // The host gets no result from this call, so an exception ends the frame silently, with
    // outframe as far as it was written.
    Instance(instance)->Update(inframe, outframe);
  } catch (...) {
  }
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1,
                 const uint32_t* /*inframe2*/, const uint32_t* /*inframe3*/, uint32_t* outframe) {
  // A filter has one input, so the other two are ignored. Going through f0r_update brings its null
  // test and its catch along.
  f0r_update(instance, time, inframe1, outframe);
}
