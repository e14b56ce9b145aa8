// Module names of the vendor API seats and their error mapping.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "bindings.h"
#include "deliberation/calls/api_error.h"
#include "platform/value/value.h"

namespace binding {

namespace calls = deliberation::calls;

namespace {

// The error as the mapping reads it: its class name, an integer `status_code` (not a
// bool) and str(error); a status or a message that cannot be read counts as absent.
calls::VendorError vendor_error(py::handle exc) {
  calls::VendorError e;
  e.kind = py::str(py::type::handle_of(exc).attr("__name__")).cast<std::string>();
  PyObject* status = PyObject_GetAttrString(exc.ptr(), "status_code");
  if (!status) {
    PyErr_Clear();
  } else {
    py::object owned = py::reinterpret_steal<py::object>(status);
    if (PyLong_Check(status) && !PyBool_Check(status)) {
      int overflow = 0;
      long long v = PyLong_AsLongLongAndOverflow(status, &overflow);
      if (PyErr_Occurred()) PyErr_Clear();
      else if (!overflow) e.status = v;
    }
  }
  PyObject* text = PyObject_Str(exc.ptr());
  if (!text) {
    PyErr_Clear();
  } else {
    py::object owned = py::reinterpret_steal<py::object>(text);
    platform::Value v = from_py(owned);
    if (v.is_str()) e.message = v.as_str();
  }
  return e;
}

}  // namespace

void bind_api_seats(py::module_& m) {
  m.def(
      "_bounded_api_error",
      [](py::object exc) { return to_py(platform::Value(calls::bounded_api_error(vendor_error(exc)))); },
      py::arg("exc"),
      "_bounded_api_error(exc)\n--\n\n"
      "The hard-limited call's sentinel for a vendor error: a category, the known error kind and the HTTP "
      "status, never the provider's message.");
}

}  // namespace binding
