// The facetta Python module: the plug-in driven through refhost in process,
// on NumPy arrays (Effect.render) and on files and sequences through the
// tool's own render run (render_file, render_sequence).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "imageio/image_file.h"
#include "imageio/image_library.h"
#include "imageio/png/png_encoder.h"
#include "imageio/png_format.h"
#include "imageio/sample_type.h"
#include "imageio/working_space.h"
#include "python/array_frames.h"
#include "python/effect_values.h"
#include "python/module_plugin.h"
#include "python/python_errors.h"
#include "python/run_while_waiting.h"
#include "refhost/fixed_text.h"
#include "refhost/parameter_slots.h"
#include "tool/command_line.h"
#include "tool/info_report.h"
#include "tool/run/effect_session.h"
#include "tool/run/frame_parameters.h"
#include "tool/run/memory_budget.h"
#include "tool/run/render_run.h"
#include "tool/run/user_units.h"
#include "util/frame_memory.h"
#include "util/thread_pool.h"

namespace facetta::python {

namespace py = pybind11;

namespace {

// A pool per thread count a script asks for, started once and kept for the
// life of the process: starting threads costs more than a small render.
util::ThreadPool& PoolFor(int threads) {
  // Checked before the map is touched, so a refused count leaves no entry behind. RefuseUsage
  // throws; 0 passes and gets a pool of its own under the key 0.
  if (threads < 0 || threads > tool::kMostThreads) {
    RefuseUsage("threads=" + std::to_string(threads) + ": not a thread count; use " +
                tool::ThreadCountsTaken());
  }
  static std::mutex mutex;
  // Never destroyed: the scheduler's threads may outlive the module's statics.
  static auto* pools = new std::map<int, util::ThreadPool*>();
  // Held through the lookup and the construction, so two threads asking for the same new count end
  // up with one pool.
  std::lock_guard lock(mutex);
  // For a count not seen before, operator[] puts a null pointer in the map, and the reference lets
  // the next line fill it in place. Should the constructor throw, the entry stays null and the
  // next call tries again.
  util::ThreadPool*& pool = (*pools)[threads];
  if (!pool) pool = new util::ThreadPool(threads);
  return *pool;
}

// The keywords of a call beside the effect's own, which no parameter takes.
std::vector<std::string> TakenNames() {
  std::vector<std::string> taken = tool::CommandLine::ToolOptionNames();
  // Arguments of render, render_file and render_sequence that are added to the tool's option
  // names. A new argument that is no tool option belongs here too: pybind11 binds it before the
  // rest reaches the keyword dict, so an effect parameter of the same name could never be set.
  taken.insert(taken.end(), {"out", "alpha", "progress", "input", "output", "array"});
  return taken;
}

// The plug-in `plugin` names (None: the tool's search from the module's
// folder), loaded, started and its parameters read, its passes on `pool`.
std::unique_ptr<run::EffectSession> OpenSession(const std::optional<std::string>& plugin,
                                                util::ThreadPool& pool) {
  // None and an empty text both arrive as "", which ChooseModulePlugin takes as no plug-in given.
  const tool::PluginChoice choice = ChooseModulePlugin(plugin.value_or(""));
  // The image library's module is installed beside the plug-in.
  imageio::AddImageLibraryFolder(std::filesystem::path(choice.path).parent_path().string());
  // The session gets a bare pointer to the pool, which stays valid because PoolFor never destroys
  // one.
  return tool::OpenChosenPlugin(choice, &pool, TakenNames());
}

// A parameter as the plug-in declares it, for scripts to read.
struct Parameter {
  std::string name;
  std::string option;
  std::string keyword;
  std::string kind;
  // A Python object, so that it can be a tuple or None. Because of these two fields a Parameter
  // holds Python references and may be made, copied and destroyed only with the interpreter's lock
  // held.
  py::object range;
  py::object defaultValue;
  std::string rangeText;
};

// The number is read back from the text FixedText writes instead of being scaled from the
// fixed-point word here, so a script sees the value that text shows.
double NumberOf(Fixed value) { return std::stod(refhost::FixedText(value)); }

Parameter ParameterOf(const run::EffectParameter& declared) {
  // The values are matched to the fields by position. The first four are all text, so reordering
  // the struct without this list would compile and silently swap them.
  Parameter parameter{declared.name,           declared.option, KeywordOf(declared),
                      run::TypeText(declared), py::none(),      py::none(),
                      run::RangeText(declared)};
  const ParamDefRecord& definition = declared.definition;
  // There is no default case: a type other than these three keeps None for both its range and its
  // default.
  switch (definition.paramType) {
    case ParamTypeFixedSlider: {
      // The dereference takes it that a slider has a range; the other cases do not ask for one.
      const refhost::FixedRange valid = *refhost::ValidRange(definition);
      parameter.range = py::make_tuple(NumberOf(valid.low), NumberOf(valid.high));
      parameter.defaultValue = py::float_(NumberOf(refhost::FixedDefault(definition)));
      break;
    }
    case ParamTypeAngle:
      // An angle's limits come from the tool's constant, the same on both sides of zero, and not
      // from the plug-in's definition. The casts make them floats in Python, like a slider's.
      parameter.range = py::make_tuple(static_cast<double>(-run::kLargestAngleDegrees),
                                       static_cast<double>(run::kLargestAngleDegrees));
      parameter.defaultValue = py::float_(NumberOf(refhost::FixedDefault(definition)));
      break;
    case ParamTypeColor:
      // Given as text, which ColorTextOf takes as it stands, so a script can hand the default
      // straight back to render. The range stays None.
      parameter.defaultValue = py::str(run::ColorText(definition.u.color.defaultValue));
      break;
  }
  return parameter;
}

// Owns one session, opened by the constructor and closed with the Python object, so repeated
// renders do not load the plug-in again. The thread count is not part of it: RenderArray picks a
// pool for each call.
class Effect {
 public:
  explicit Effect(const std::optional<std::string>& plugin)
      : session_(OpenSession(plugin, PoolFor(0))) {}

  // The reference is good only while the Effect lives. pybind11 keeps the object alive for the
  // length of a render call, also while the lock is released.
  run::EffectSession& session() { return *session_; }

  // Built anew at each read and copied into a new Python list, so a script that changes the list
  // changes nothing in the session.
  std::vector<Parameter> parameters() const {
    std::vector<Parameter> parameters;
    for (const run::EffectParameter& declared : session_->parameters()) {
      parameters.push_back(ParameterOf(declared));
    }
    return parameters;
  }
  std::string version() const { return tool::VersionNumber(session_->versionWord()); }
  std::string plugin() const { return session_->library().path(); }

 private:
  std::unique_ptr<run::EffectSession> session_;
};

// Runs Python's str(), which accepts an object of any type. Callers that want real text must
// therefore test for py::str themselves, and the interpreter's lock must be held.
std::string TextOf(const py::handle& value) { return py::str(value).cast<std::string>(); }

// A path as os.fspath gives it, in the bytes the file system takes.
std::string PathOf(const py::object& path) {
  // fsencode takes str, bytes and path objects and raises Python's TypeError for the rest. It also
  // restores bytes that are not valid UTF-8, which Python holds as lone surrogates and a direct
  // cast of the str could not convert.
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

imageio::AlphaConvention ConventionOf(const py::object& alpha, imageio::SampleType type) {
  if (alpha.is_none()) {
    // As the files that hold each type keep it: PNG's integers straight,
    // EXR's floats associated.
    const bool floating = type == imageio::SampleType::kHalf || type == imageio::SampleType::kFloat;
    return floating ? imageio::AlphaConvention::kAssociated : imageio::AlphaConvention::kStraight;
  }
  const std::string text = TextOf(alpha);
  // The type is tested as well as the text, so an object that merely prints as "straight" is
  // refused.
  if (py::isinstance<py::str>(alpha) && text == "straight")
    return imageio::AlphaConvention::kStraight;
  if (py::isinstance<py::str>(alpha) && text == "associated") {
    return imageio::AlphaConvention::kAssociated;
  }
  // Throws, so no path runs off the end of the function without a value.
  RefuseUsage("alpha=" + py::repr(alpha).cast<std::string>() +
              ": not an alpha convention; use 'straight' or 'associated'");
}

// An empty result means the keyword was not given and leaves the choice to the code that receives
// it; an unknown name is refused here and never comes back as empty.
std::optional<imageio::WorkingSpaceChoice> WorkingSpaceOf(const py::object& space) {
  if (space.is_none()) return std::nullopt;
  // A value that is not text becomes the same empty result as a name the parser does not know, so
  // both meet the one refusal below.
  const std::optional<imageio::WorkingSpaceChoice> choice =
      py::isinstance<py::str>(space) ? imageio::ParseWorkingSpace(TextOf(space)) : std::nullopt;
  if (!choice) {
    RefuseUsage("working_space=" + py::repr(space).cast<std::string>() +
                ": not a working space; use 'srgb' or 'linear'");
  }
  return choice;
}

py::array RenderArray(Effect& effect, const py::object& arrayObject, int threads,
                      const py::object& out, const py::object& alpha,
                      const py::object& workingSpace, const py::kwargs& parameters) {
  // The argument is declared as a plain object and tested here, so a list gets a UsageError that
  // names its type instead of pybind11's general TypeError about incompatible arguments.
  if (!py::isinstance<py::array>(arrayObject)) {
    RefuseUsage("array: a " + TextOf(py::type::of(arrayObject).attr("__name__")) +
                " is not a NumPy array; give an array of shape (height, width, 3 or 4)");
  }
  // Borrowing adds a reference to the script's own array; no pixel is copied or converted.
  const py::array array = py::reinterpret_borrow<py::array>(arrayObject);
  const ArrayFrame input = FrameOf(array, "array", false);
  py::array result;
  if (out.is_none()) {
    // No strides are given, so NumPy lays the new array out in C order whatever the layout of the
    // input.
    result = py::array(array.dtype(), {array.shape(0), array.shape(1), array.shape(2)});
  } else {
    if (!py::isinstance<py::array>(out)) {
      RefuseUsage("out: a " + TextOf(py::type::of(out).attr("__name__")) + " is not a NumPy array");
    }
    result = py::reinterpret_borrow<py::array>(out);
  }
  // An array made above goes through the same steps as one the script gave, so the render below
  // has a single path.
  const ArrayFrame output = FrameOf(result, "out", true);
  // `out` is never resized or converted; each of the four must match. For an array of shape (4, 6,
  // 4), an `out` of shape (4, 6, 3) is refused because 3 channels are not 4, even with the same
  // dtype.
  if (output.height != input.height || output.width != input.width ||
      output.channels != input.channels || output.type != input.type) {
    RefuseUsage("out of shape " + TextOf(py::tuple(result.attr("shape"))) + " and dtype " +
                TextOf(result.dtype()) + ": not the array's, " +
                TextOf(py::tuple(array.attr("shape"))) + " " + TextOf(array.dtype()));
  }
  ArrayRendering rendering{ConventionOf(alpha, input.type), WorkingSpaceOf(workingSpace)};
  // One array has no frames to animate over, hence ValuesOf and not FrameValuesOf. Keys such as
  // light_angle='1=-60;240=300' are text where a number is due, and PutValue refuses them.
  const refhost::ParamValues values = ValuesOf(
      effect.session().parameters(), effect.session().host().DefaultValues(), parameters, "render");
  util::ThreadPool& pool = PoolFor(threads);
  std::size_t clipped = 0;
  {
    // Whatever needs Python was converted above, so the render works on plain C++ values without
    // the lock. `array` and `result` keep the pixel memory alive meanwhile. The block ends before
    // the warning because raising one needs the lock back; an exception thrown inside takes it
    // back as well.
    py::gil_scoped_release unlocked;
    clipped = RenderArrayFrame(effect.session(), input, output, values, rendering, pool);
  }
  if (clipped > 0) {
    const std::string warning = run::ClippingText(clipped);
    // A nonzero result means the script's filters turned the warning into an exception, which is
    // already set and only has to be passed on. The pixels have been written to `out` by then.
    // Level 1 places the warning at the script's line that called render.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) {
      throw py::error_already_set();
    }
  }
  return result;
}

// The outputs' settings from the keywords the tool's options have.
imageio::OutputSettings OutputSettingsOf(const py::object& dataFormat, const py::object& space,
                                         const py::object& compression, const py::object& quality) {
  imageio::OutputSettings settings;
  if (!dataFormat.is_none()) {
    // Text the parser does not know and a value that is not text both leave the setting empty, and
    // the test below refuses them together.
    settings.dataFormat = py::isinstance<py::str>(dataFormat)
                              ? imageio::ParseDataFormat(TextOf(dataFormat))
                              : std::nullopt;
    if (!settings.dataFormat) {
      RefuseUsage("data_format=" + py::repr(dataFormat).cast<std::string>() +
                  ": not a data type; use one of " + imageio::DataFormatNames());
    }
  }
  settings.workingSpace = WorkingSpaceOf(space);
  // Both bounds are allowed: with 0 and 9, compression=9 passes and compression=10 is refused with
  // "use 0 to 9". The type tests come first so that the casts run on ints only, and bools are
  // turned away because Python would count True as 1.
  const auto wholeIn = [](const py::object& value, const char* keyword, int low, int high,
                          const char* what) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()) || value.cast<long long>() < low ||
        value.cast<long long>() > high) {
      RefuseUsage(std::string(keyword) + "=" + py::repr(value).cast<std::string>() + ": not " +
                  what + "; use " + std::to_string(low) + " to " + std::to_string(high));
    }
    return value.cast<int>();
  };
  // Compression is always written, with the default standing in for None, while an omitted quality
  // stays unset.
  settings.formatSettings[imageio::kPngCompressionSetting] =
      compression.is_none() ? png::kDefaultPngCompression
                            : wholeIn(compression, "compression", 0, 9, "a compression level");
  if (!quality.is_none()) settings.quality = wholeIn(quality, "quality", 1, 100, "a quality");
  return settings;
}

std::optional<std::string> FramesOf(const py::object& frames) {
  if (frames.is_none()) return std::nullopt;
  // An int becomes its decimal text, so frames=12 and frames='12' ask for the same thing. A bool
  // is an int to Python and would turn into "True", so it falls through to the refusal. The text
  // itself is not parsed here; it goes into the request.
  if (PyLong_Check(frames.ptr()) && !PyBool_Check(frames.ptr())) return TextOf(frames);
  if (py::isinstance<py::str>(frames)) return TextOf(frames);
  RefuseUsage("frames=" + py::repr(frames).cast<std::string>() +
              ": not frames; use a text such as '1-240', '1,5,9' or '1-240x2', or a number");
}

// render_file and render_sequence: the tool's render run, IN to OUT.
void RenderFiles(const std::string& function, const py::object& input, const py::object& output,
                 bool sequence, const py::object& frames, const py::object& progress,
                 bool skipExisting, const std::optional<std::string>& plugin, int threads,
                 const py::object& dataFormat, const py::object& workingSpace,
                 const py::object& compression, const py::object& quality, const py::object& memory,
                 const py::kwargs& parameters) {
  // Tested before the plug-in is loaded, so a wrong argument costs no start-up. The TypeError is a
  // pybind11 exception and reaches the script unchanged by the module's error translator.
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
    throw py::type_error("progress must be callable as progress(ended, frames), not a " +
                         TextOf(py::type::of(progress).attr("__name__")));
  }
  util::ThreadPool& pool = PoolFor(threads);
  // Each call opens its own session and closes it on return, unlike an Effect, which keeps one.
  // The pool outlives the call.
  const std::unique_ptr<run::EffectSession> session = OpenSession(plugin, pool);
  // Here text in the form of keys is accepted and animates its parameter over the frames.
  // `function` is the name the TypeError for an unknown keyword shows.
  const run::FrameParameters frameValues =
      FrameValuesOf(session->parameters(), session->host().DefaultValues(), parameters, function);
  imageio::OutputSettings settings =
      OutputSettingsOf(dataFormat, workingSpace, compression, quality);
  settings.pool = &pool;
  run::RenderRequest request;
  request.input = PathOf(input);
  request.output = PathOf(output);
  request.frames = FramesOf(frames);
  // One file into one file, whatever '#' or '%' its name holds.
  request.noPattern = !sequence;
  request.skipExisting = skipExisting;
  std::optional<std::string> memoryText;
  // str() lets a script give a number as well as text. None is kept apart, as it would otherwise
  // become the text "None".
  if (!memory.is_none()) memoryText = TextOf(memory);
  // The body uses the C++ values prepared above and none of the Python arguments; `progress` is
  // handed over separately. It captures the locals by reference, so it has to be finished before
  // RunWhilePythonWaits returns.
  RunWhilePythonWaits(
      [&](const FrameEnded& ended) {
        // The callback exists only once the body runs, so it is put in the request here, before
        // the request is planned and rendered.
        request.progress.frameEnded = ended;
        imageio::SetImageLibraryThreads(pool.threads());
        run::MemoryBudget budget = run::MemoryBudget::ForRun(memoryText);
        // The jobs are planned as a whole before RunRender starts, so a request that cannot be
        // planned fails with no frame rendered.
        const std::vector<run::FrameJob> jobs = run::PlanRender(request, settings);
        run::RunRender(*session, pool, request, jobs, frameValues, settings, budget);
      },
      progress);
}

// The parameter names in these help texts are written by hand, while the keywords accepted are
// those the loaded plug-in declares. A parameter added or renamed needs the texts changed too.
const char kModuleDoc[] =
    R"(The Facetta effect for Python: the Facetta plug-in driven in process, as
the facetta tool drives it, on NumPy arrays and on image files.

    effect = facetta.Effect()                  # the plug-in the tool would load
    out = effect.render(pixels, light_angle=135, light_color="orange")
    facetta.render_file("in.png", "out.png", edge_thickness=0.2)
    facetta.render_sequence("shot.####.exr", "lit.####.exr", frames="1-240",
                            progress=lambda ended, frames: print(ended, "of", frames))

The effect's parameters are keyword arguments named after the tool's options
(edge_thickness, light_angle, light_color, light_intensity), in the tool's
units; an omitted one takes the plug-in's default. Failures raise a subclass
of facetta.Error named for the tool's exit code, with the tool's one-line
message; Ctrl-C stops a sequence as it stops the tool and raises
facetta.Interrupted.

The plug-in is the one plugin= names, else FACETTA_PLUGIN, else the one of
the build tree or installed tree the module lies in.)";

// The alpha defaults told here are the ones ConventionOf picks from the sample type; the two must
// change together.
const char kRenderDoc[] =
    R"(Renders the effect on an array of shape (height, width, 4) for RGBA or
(height, width, 3) for RGB, of dtype uint8, uint16, float16 or float32, in any
memory layout, and returns a new array of the same shape and dtype (or `out`,
an array of both that can be written, which may be `array` itself).

As the tool renders a file: alpha is never changed; a pixel the effect leaves
as it was keeps its value at full depth; RGB stays RGB. Integer arrays hold
colour with straight alpha, as PNG does, and float arrays associated
(premultiplied) alpha, as EXR does; alpha='straight' or 'associated' says
otherwise. Float values are taken as linear light and encoded as sRGB for the
8-bit effect (working_space='srgb'); working_space='linear' gives the effect
the values as they stand.

parameters: edge_thickness, light_angle (degrees), light_color ("#RRGGBB",
a CSS colour name or an (R, G, B) tuple of 0 to 255) and light_intensity, as
the plug-in declares them (see Effect.parameters). threads: 0 for one per
core. The interpreter's lock is released while it renders, so several
threads render at once. A RuntimeWarning tells of changed pixels whose values
above 1 the effect clipped. Raises facetta.UsageError for an array or value
the effect does not take, facetta.PluginError when the plug-in fails.)";

const char kRenderFileDoc[] =
    R"(Renders the image file `input` into `output` exactly as `facetta render
input output` does: the same bytes, written under a temporary name and put
in place only once whole, the same refusals. The names are files, whatever
'#' or '%' they hold. The keywords are the tool's options: data_format
('uint8', 'uint16', 'uint32', 'half', 'float', 'double'), working_space
('srgb', 'linear'), compression (PNG, 0 to 9), quality (lossy outputs, 1 to
100), memory ('4G'); the effect's parameters as for Effect.render, or text
of the tool's keys that animate one over a sequence's frames
(light_angle='1=-60;240=300').
Raises facetta.InputError, OutputError, OutOfMemoryError, WriteFailedError,
PluginError or UsageError with the tool's message.)";

// Refers to render_file for the shared keywords, so one added to that binding has to be added to
// render_sequence as well.
const char kRenderSequenceDoc[] =
    R"(Renders a sequence exactly as `facetta render` does: `input` and `output`
frame patterns ('shot.####.png', 'shot.@@@@.png', 'shot.%04d.png'), or a
movie or an animation into a pattern. frames: '1-240', '1,5,9', '1-240x2' or
a number (default: the frames found on disk). progress: called as
progress(ended, frames) on the calling thread as each frame ends; an exception
it raises stops the run. skip_existing leaves frames whose output is already
complete. The other keywords are render_file's.

Ctrl-C stops the run as SIGINT stops the tool: no frame starts after it, the
frames already written are kept, each complete, no temporary file is left,
and facetta.Interrupted (a KeyboardInterrupt) says how many were written.)";

}  // namespace
}  // namespace facetta::python

// The name must equal that of the built extension, because Python looks for the function
// PyInit_facetta when it imports the module.
PYBIND11_MODULE(facetta, module) {
  using namespace facetta;
  using namespace facetta::python;
  module.doc() = kModuleDoc;
  // A 4K frame's 33 MB, mapped afresh for each render, would be faulted in
  // page by page each time, which takes longer than the render; kept when
  // freed, the next render's frames take them again.
  util::UseFrameMemory();
  // Fixed when the module is built, whereas Effect.version is read from the plug-in loaded; the
  // two can differ when plugin= names another build.
  module.attr("__version__") = FACETTA_VERSION;
  // Must be done before a binding can be called: failures are turned into Python exceptions by the
  // translator registered here, using the classes made here.
  AddErrorClasses(module);

  // No constructor is bound and the fields are read-only, so scripts get these objects from
  // Effect.parameters and cannot make or alter them.
  py::class_<Parameter>(module, "Parameter",
                        "A parameter of the effect as the plug-in declares it.")
      .def_readonly("name", &Parameter::name, "The name the plug-in shows, 'Edge Thickness'.")
      .def_readonly("option", &Parameter::option, "The tool's option, 'edge-thickness'.")
      .def_readonly("keyword", &Parameter::keyword,
                    "The keyword argument of render, 'edge_thickness'.")
      .def_readonly("kind", &Parameter::kind, "'number', 'angle' or 'colour'.")
      .def_readonly("range", &Parameter::range,
                    "(low, high) of a number or an angle, in the tool's units; None for a colour.")
      .def_readonly("default", &Parameter::defaultValue,
                    "The plug-in's default: a float, or '#RRGGBB' for a colour.")
      .def_readonly("range_text", &Parameter::rangeText,
                    "What a value may be, as the tool says it.")
      .def("__repr__", [](const Parameter& parameter) {
        // str() serves both kinds of default: the float 0.5 shows as "default 0.5" and a colour as
        // "default #FFA500", without quotes.
        return "<facetta.Parameter " + parameter.keyword + ": " + parameter.kind + ", " +
               parameter.rangeText + ", default " +
               py::str(parameter.defaultValue).cast<std::string>() + ">";
      });

  // RenderArray is a free function whose first argument, the Effect, serves as self, so its named
  // arguments start at "array". What follows is keyword-only, and keywords not named here are
  // collected for the effect's parameters.
  py::class_<Effect>(module, "Effect",
                     "The plug-in loaded and started once, to render arrays with.")
      .def(py::init<const std::optional<std::string>&>(), py::arg("plugin") = py::none(),
           "Effect(plugin=None): loads and starts the plug-in `plugin` names, else the one "
           "FACETTA_PLUGIN names, else the module's own. Raises facetta.PluginError when it "
           "does not load or start.")
      .def_property_readonly("parameters", &Effect::parameters,
                             "The effect's parameters, a list of facetta.Parameter.")
      .def_property_readonly("version", &Effect::version,
                             "The plug-in's version, '1.8.3', from its version word.")
      .def_property_readonly("plugin", &Effect::plugin, "The path of the plug-in loaded.")
      .def("render", &RenderArray, kRenderDoc, py::arg("array"), py::kw_only(),
           py::arg("threads") = 0, py::arg("out") = py::none(), py::arg("alpha") = py::none(),
           py::arg("working_space") = py::none());

  module.def(
      "render_file",
      [](const py::object& input, const py::object& output,
         const std::optional<std::string>& plugin, int threads, const py::object& dataFormat,
         const py::object& workingSpace, const py::object& compression, const py::object& quality,
         const py::object& memory, const py::kwargs& parameters) {
        // The fixed arguments are no sequence, no frames, no progress and no skipping. A script
        // that passes frames= to render_file has it collected with the effect's parameters, where
        // it is refused with a TypeError as an unexpected keyword.
        RenderFiles("render_file", input, output, false, py::none(), py::none(), false, plugin,
                    threads, dataFormat, workingSpace, compression, quality, memory, parameters);
      },
      kRenderFileDoc, py::arg("input"), py::arg("output"), py::kw_only(),
      py::arg("plugin") = py::none(), py::arg("threads") = 0, py::arg("data_format") = py::none(),
      py::arg("working_space") = py::none(), py::arg("compression") = py::none(),
      py::arg("quality") = py::none(), py::arg("memory") = py::none());
  // pybind11 pairs the names with the lambda's parameters by position. Many of them are plain
  // objects, so a swap in one list alone would still compile and send a value to the wrong
  // setting.
  module.def(
      "render_sequence",
      [](const py::object& input, const py::object& output, const py::object& frames,
         const py::object& progress, bool skipExisting, const std::optional<std::string>& plugin,
         int threads, const py::object& dataFormat, const py::object& workingSpace,
         const py::object& compression, const py::object& quality, const py::object& memory,
         const py::kwargs& parameters) {
        RenderFiles("render_sequence", input, output, true, frames, progress, skipExisting, plugin,
                    threads, dataFormat, workingSpace, compression, quality, memory, parameters);
      },
      kRenderSequenceDoc, py::arg("input"), py::arg("output"), py::kw_only(),
      py::arg("frames") = py::none(), py::arg("progress") = py::none(),
      py::arg("skip_existing") = false, py::arg("plugin") = py::none(), py::arg("threads") = 0,
      py::arg("data_format") = py::none(), py::arg("working_space") = py::none(),
      py::arg("compression") = py::none(), py::arg("quality") = py::none(),
      py::arg("memory") = py::none());
}
