#include "python/effect_values.h"

#include <cmath>
#include <optional>

#include "python/python_errors.h"
#include "tool/run/keyframes.h"
#include "tool/run/user_units.h"

namespace facetta::python {

namespace py = pybind11;

namespace {

std::string Shown(const py::handle& value) { return py::repr(value).cast<std::string>(); }

// The tool's colour text for what a script may give: text as it stands, three
// whole numbers as "R,G,B".
std::optional<std::string> ColorTextOf(const py::handle& value) {
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (!py::isinstance<py::tuple>(value) && !py::isinstance<py::list>(value)) return std::nullopt;
  const py::sequence parts = py::reinterpret_borrow<py::sequence>(value);
  if (parts.size() != 3) return std::nullopt;
  std::string text;
  for (const py::handle part : parts) {
    if (!PyLong_Check(part.ptr()) || PyBool_Check(part.ptr())) return std::nullopt;
    text += (text.empty() ? "" : ",") + py::str(part).cast<std::string>();
  }
  return text;
}

// The text the tool's option would be given for `value`, checked and put
// as the option's is.
void PutValue(const run::EffectParameter& parameter, const std::string& keyword,
              const py::handle& value, refhost::ParamValues& values) {
  const std::string shown = keyword + "=" + Shown(value);
  std::optional<std::string> text;
  if (parameter.slot->type == ParamTypeColor) {
    text = ColorTextOf(value);
    if (!text) {
      RefuseUsage(shown +
                  ": not a colour (\"#RRGGBB\", a CSS colour name such as \"orange\", or "
                  "a tuple (R, G, B) of 0 to 255 each)");
    }
  } else {
    // A bool is an int to Python, never a length or an angle to a person.
    if (PyBool_Check(value.ptr()) || !PyNumber_Check(value.ptr()) || PyComplex_Check(value.ptr())) {
      RefuseUsage(shown + ": not a number");
    }
    const double number = PyFloat_AsDouble(value.ptr());
    if (number == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      RefuseUsage(shown + ": not a number");
    }
    // Python's repr of a float is the shortest text that reads back as it.
    text = Shown(py::float_(number));
  }
  std::string problem;
  const std::optional<run::UserValue> read = run::ReadUserValue(parameter, *text, problem);
  if (!read) RefuseUsage(shown + ": " + problem);
  run::PutUserValue(parameter, *read, values);
}

}  // namespace

std::string KeywordOf(const run::EffectParameter& parameter) {
  std::string keyword = parameter.option;
  for (char& c : keyword) {
    if (c == '-') c = '_';
  }
  return keyword;
}

namespace {

// The parameter `keyword` names; a TypeError, as Python's own for a keyword
// a function does not take, when none does.
const run::EffectParameter& NamedBy(const std::vector<run::EffectParameter>& parameters,
                                    const std::string& keyword, const std::string& function) {
  std::string known;
  for (const run::EffectParameter& parameter : parameters) {
    if (KeywordOf(parameter) == keyword) return parameter;
    known += (known.empty() ? "" : ", ") + KeywordOf(parameter);
  }
  throw py::type_error(function + "() got an unexpected keyword argument '" + keyword +
                       "' (the effect's parameters are " + known + ")");
}

bool IsKeys(const py::handle& value) {
  return py::isinstance<py::str>(value) && run::IsKeyText(value.cast<std::string>());
}

}  // namespace

refhost::ParamValues ValuesOf(const std::vector<run::EffectParameter>& parameters,
                              refhost::ParamValues defaults, const py::dict& given,
                              const std::string& function) {
  for (const auto& [key, value] : given) {
    const std::string keyword = py::str(key).cast<std::string>();
    const run::EffectParameter& named = NamedBy(parameters, keyword, function);
    // None leaves the plug-in's default, as an option not given does.
    if (value.is_none()) continue;
    PutValue(named, keyword, value, defaults);
  }
  return defaults;
}

run::FrameParameters FrameValuesOf(const std::vector<run::EffectParameter>& parameters,
                                   const refhost::ParamValues& defaults, const py::dict& given,
                                   const std::string& function) {
  py::dict constants;
  for (const auto& [key, value] : given) {
    if (!IsKeys(value)) constants[key] = value;
  }
  run::FrameParameters values(parameters, ValuesOf(parameters, defaults, constants, function));
  for (const auto& [key, value] : given) {
    if (!IsKeys(value)) continue;
    values.Set(NamedBy(parameters, py::str(key).cast<std::string>(), function),
               value.cast<std::string>());
  }
  return values;
}

}  // namespace facetta::python
