// Conversion between Python objects and the engine's plain values. Plain Python types
// become plain values (bool before int, tuples and sets keep their kind); everything
// else travels as an opaque host reference and comes back as the very same object.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/value/value.h"

namespace binding {

namespace py = pybind11;

// A str keeps its lone surrogates (encoded with surrogatepass). Never fails for any
// object; needs the GIL.
platform::Value from_py(py::handle obj);
// A plain value that JSON can hold, for results the engine keeps in its records: values
// JSON has no form for (sets, bytes, other objects, a container inside itself, nesting
// past kJsonSafeDepth) become their str() text, and None, bool, int and float keys their
// JSON text, any other key its str(). Never fails for an ordinary object; needs the GIL.
platform::Value json_safe_from_py(py::handle obj);
inline constexpr int kJsonSafeDepth = 200;
// As from_py, but an int or float of a derived kind (an IntEnum, a float subclass) stays a
// host object, and so do such values inside a dict: for checks of the exact kind.
platform::Value from_py_exact_numbers(py::handle obj);
// As from_py, but the objects in `keep` (and only they) stay host references: a value read
// back after the host changed it in place keeps the host objects it held. Needs the GIL.
platform::Value from_py_keeping(py::handle obj, const std::unordered_set<PyObject*>& keep);
// The Python objects behind the host references anywhere inside `v` (unwrap of each).
void collect_host_objects(const platform::Value& v, std::unordered_set<PyObject*>& out);
// Needs the GIL.
py::object to_py(const platform::Value& value);
// A UTF-8 text (surrogates kept) as a Python str. Needs the GIL.
py::str to_py_str(std::string_view text);
// A str argument as UTF-8 (surrogates kept); TypeError for a non-str.
std::string str_arg(py::handle obj, const char* what);
// A str's UTF-8 form (surrogates kept): in place (CPython keeps it with the str) or, for a
// str with lone surrogates, in `scratch`. Needs the GIL.
std::string_view utf8_of(PyObject* text, std::string& scratch);
// An int as decimal digits, whatever its size, without calling a subclass's __str__.
std::string big_int_digits_of(PyObject* integer);
// True for the key kinds JSON writes: str, None, bool, int, float.
inline bool is_json_key_kind(PyObject* key) {
  return PyUnicode_Check(key) || key == Py_None || PyLong_Check(key) || PyFloat_Check(key);
}
// A dict key of those kinds as the Map key it becomes (platform/value/map_keys.h).
std::string map_key_of(PyObject* key);

// Wraps a Python object as a host reference (shared, GIL-safe to release).
platform::HostRef wrap(py::handle obj);
// The Python object behind a host reference made by wrap().
py::object unwrap(const platform::HostRef& ref);

// Raises the Python exception that stands for a platform::Error (the host's own when
// the error carries one). Call with the GIL held; it sets the Python error indicator.
void raise_py(const platform::Error& e);
// Turns the pending Python exception into a platform::Error (kind from its class).
platform::Error error_from_python(py::error_already_set& e);

}  // namespace binding
