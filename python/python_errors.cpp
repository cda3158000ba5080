/*
 * Makes the module's Python exception classes at import and turns C++ failures into them.
 * AddErrorClasses fills the static class pointers and registers a translator; it must run before
 * SetToolError, which looks a class up through those pointers. From then on a failure leaving a
 * bound function becomes a ToolError, is matched to a class by its exit code and is set as the
 * pending Python error. RefuseUsage is the short way into that path for a bad argument.
 */
#include "python/python_errors.h"

#include <exception>

#include "tool/run/render_run.h"

namespace facetta::python {

namespace py = pybind11;

namespace {

struct ErrorClass {
  run::ExitCode code;
  const char* name;
  // A Python built-in it is a kind of too, beside facetta.Error.
  PyObject* also;
  const char* doc;
};

// Filled once, with the interpreter's lock held, when the module is imported.
PyObject* errorBase = nullptr;
PyObject* interruptedClass = nullptr;
std::vector<std::pair<run::ExitCode, PyObject*>> errorClasses;

// Built at the call and not as a static table, so the PyExc_ pointers are read while the
// interpreter is running.
std::vector<ErrorClass> ErrorClasses() {
  return {
      {run::ExitCode::kPluginFailure, "PluginError", nullptr,
       "The plug-in could not be loaded or started, or a render of it failed (exit code 1); or "
       "the image library module a file's format needs could not be loaded."},
      {run::ExitCode::kUsage, "UsageError", PyExc_ValueError,
       "A bad argument: an array of a type or shape the effect does not take, a value outside "
       "its range, a bad frame range or option (exit code 2). Also a ValueError."},
      {run::ExitCode::kInputFile, "InputError", nullptr,
       "An input that is missing, unreadable, corrupt or cut short, empty, too large, with "
       "channels other than grey, RGB and alpha, or a missing frame (exit code 3)."},
      {run::ExitCode::kOutputFile, "OutputError", nullptr,
       "An output with an unknown extension, in a missing folder, the same file as an input, or "
       "of a data type its format cannot hold (exit code 4)."},
      {run::ExitCode::kOutOfMemory, "OutOfMemoryError", PyExc_MemoryError,
       "Memory, address space, a thread or a descriptor that the run needs could not be had, or "
       "a frame larger than memory= allows (exit code 5). Also a MemoryError."},
      {run::ExitCode::kWriteFailed, "WriteFailedError", nullptr,
       "A write failed while the run was going: disk full, an I/O error, a file-size limit "
       "(exit code 6). The job is sound; running it again may succeed."},
  };
}

PyObject* NewClass(const std::string& name, const char* doc, PyObject* bases) {
  PyObject* made = PyErr_NewExceptionWithDoc(("facetta." + name).c_str(), doc, bases, nullptr);
  if (!made) throw py::error_already_set();
  // An owned reference, which the statics keep for the life of the process; add_object takes
  // another for the module.
  return made;
}

PyObject* ClassOf(run::ExitCode code) {
  // Signals come first because they are a range of codes without a row in the table. A code that
  // matches nothing falls back to facetta.Error.
  if (StoppedBySignal(code)) return interruptedClass;
  for (const auto& [classCode, made] : errorClasses) {
    if (classCode == code) return made;
  }
  return errorBase;
}

}  // namespace

void AddErrorClasses(py::module_& module) {
  errorBase =
      NewClass("Error",
               "A call of the module failed. `exit_code` is the code the facetta tool exits "
               "with for the same failure, and the message is the tool's own line.",
               PyExc_Exception);
  module.add_object("Error", py::handle(errorBase));
  for (const ErrorClass& error : ErrorClasses()) {
    // With two bases, a UsageError is caught by `except facetta.Error` and by `except ValueError`
    // alike.
    py::tuple bases = error.also ? py::make_tuple(py::handle(errorBase), py::handle(error.also))
                                 : py::make_tuple(py::handle(errorBase));
    PyObject* made = NewClass(error.name, error.doc, bases.ptr());
    errorClasses.emplace_back(error.code, made);
    module.add_object(error.name, py::handle(made));
  }
  // Derived from KeyboardInterrupt alone, so a script's `except Exception` or `except
  // facetta.Error` does not swallow Ctrl-C.
  interruptedClass = NewClass(
      "Interrupted",
      "A run stopped by Ctrl-C (or another signal that stops the tool): the frames already "
      "written are kept, each complete, and no temporary file is left. A KeyboardInterrupt, "
      "not a facetta.Error; `exit_code` is 128 + the signal's number.",
      PyExc_KeyboardInterrupt);
  module.add_object("Interrupted", py::handle(interruptedClass));

  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const py::builtin_exception&) {
      // Rethrown for pybind11's own translator, so the TypeError for an unknown keyword stays a
      // TypeError.
      throw;
    } catch (const py::error_already_set&) {
      throw;
    } catch (...) {
      SetToolError(run::ToolErrorOfFailure(std::current_exception()));
    }
  });
}

void SetToolError(const run::ToolError& error) {
  PyObject* type = ClassOf(error.code());
  // File names in the message may be any bytes, as Python keeps them in os.fsdecode.
  const py::object message =
      py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(error.what()));
  if (!message) throw py::error_already_set();
  // The instance is made by hand so that exit_code can be attached before it is raised.
  // PyErr_SetObject takes its own reference.
  py::object instance = py::reinterpret_borrow<py::object>(type)(message);
  instance.attr("exit_code") = static_cast<int>(error.code());
  PyErr_SetObject(type, instance.ptr());
}

bool StoppedBySignal(run::ExitCode code) {
  const int number = static_cast<int>(code);
  // A signal's code is 128 plus its number: Ctrl-C, signal 2, gives 130. The bounds admit signals
  // 1 to 31.
  return number > 128 && number < 160;
}

void RefuseUsage(const std::string& message) {
  throw run::ToolError(run::ExitCode::kUsage, message);
}

}  // namespace facetta::python
