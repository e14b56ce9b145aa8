// Host results the engine keeps in its records (and later saves as JSON) are taken in a
// form JSON can hold, so that an odd host value can neither fail the save nor crash the
// conversion: anything without a JSON form becomes its str() text, as json.dumps(...,
// default=str) would write it, and the cases where json.dumps itself would fail (a key
// of another kind, a container inside itself, very deep nesting) get the same fallback.
#include <string>
#include <vector>

#include "convert.h"

namespace binding {

using platform::Map;
using platform::Value;

namespace {

// Interrupts and exit requests pending after a failed call must go on.
void rethrow_if_fatal() {
  if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
  PyErr_Clear();
}

std::string text_of(PyObject* o) {
  PyObject* s = PyObject_Str(o);
  if (!s) {
    rethrow_if_fatal();
    return std::string("<unprintable ") + Py_TYPE(o)->tp_name + " object>";
  }
  std::string out = str_arg(s, "text");
  Py_DECREF(s);
  return out;
}

// None, bool, int and float keys keep their kind (map_keys.h), so they are written as
// their JSON text and come back to the host as they were; any other key becomes its str().
std::string key_text(PyObject* k) {
  return is_json_key_kind(k) ? map_key_of(k) : text_of(k);
}

class Walker {
 public:
  Value walk(PyObject* o, int depth) {
    if (o == Py_None) return Value();
    if (PyBool_Check(o)) return Value(o == Py_True);
    if (PyLong_Check(o) || PyFloat_Check(o) || PyUnicode_Check(o)) return from_py(o);
    bool sequence = PyList_Check(o) || PyTuple_Check(o);
    bool mapping = PyDict_Check(o);
    if (!sequence && !mapping) return Value(text_of(o));
    if (depth >= kJsonSafeDepth || on_path(o)) return Value(text_of(o));
    path_.push_back(o);
    Value out = sequence ? walk_sequence(o, depth) : walk_mapping(o, depth);
    path_.pop_back();
    return out;
  }

 private:
  bool on_path(PyObject* o) const {
    for (PyObject* p : path_)
      if (p == o) return true;
    return false;
  }

  // A snapshot of the items: a __str__ met on the way may change the container.
  Value walk_sequence(PyObject* o, int depth) {
    py::object items = py::reinterpret_steal<py::object>(PySequence_Tuple(o));
    if (!items) throw py::error_already_set();
    Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    Value::Array out;
    out.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(walk(PyTuple_GET_ITEM(items.ptr(), i), depth + 1));
    return PyTuple_Check(o) ? Value::tuple(std::move(out)) : Value::list(std::move(out));
  }

  Value walk_mapping(PyObject* o, int depth) {
    py::object items = py::reinterpret_steal<py::object>(PyDict_Items(o));
    if (!items) throw py::error_already_set();
    Map out;
    Py_ssize_t n = PyList_GET_SIZE(items.ptr());
    out.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* pair = PyList_GET_ITEM(items.ptr(), i);
      std::string key = key_text(PyTuple_GET_ITEM(pair, 0));
      out.set(std::move(key), walk(PyTuple_GET_ITEM(pair, 1), depth + 1));
    }
    return Value(std::move(out));
  }

  std::vector<PyObject*> path_;  // the containers being walked, outermost first
};

}  // namespace

Value json_safe_from_py(py::handle obj) {
  Walker w;
  return w.walk(obj.ptr(), 0);
}

}  // namespace binding
