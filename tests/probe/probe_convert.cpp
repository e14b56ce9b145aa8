// The binding's value conversion and error translation, for pytest.
#include "platform/host/error.h"
#include "probe_registry.h"

namespace {

using namespace probe;  // from_py, to_py

// Lets tests send objects through the conversion in both directions and watch errors cross between
// Python and the engine. The callback is only stored here and runs at module init.
const ProbeRegistrar registrar([](py::module_& m) {
  m.def("value_round_trip", [](py::handle o) { return to_py(from_py(o)); },
        "The object as it comes back after crossing into the engine and out again.");
  m.def("value_kind", [](py::handle o) { return std::string(from_py(o).type_name()); },
        "The engine's type name for the converted object.");
  // True for an object that crossed as itself, without being turned into a plain engine value.
  m.def("value_is_host", [](py::handle o) { return from_py(o).kind() == platform::Value::Kind::Host; });
  m.def("raise_error", [](const std::string& kind, const std::string& message, int err_no) {
    // A name not listed falls through to ValueError, so "IndexError" raises a ValueError just as
    // "ValueError" does.
    const platform::ErrorKind k = kind == "OSError"              ? platform::ErrorKind::OSError
                                  : kind == "UnicodeDecodeError" ? platform::ErrorKind::UnicodeDecodeError
                                  : kind == "KeyError"           ? platform::ErrorKind::KeyError
                                  : kind == "TimeoutError"       ? platform::ErrorKind::TimeoutError
                                                                 : platform::ErrorKind::ValueError;
    throw platform::Error(k, message, err_no);
  });
  // Calls fn through the error conversion a host call uses, then raises the result again.
  m.def("call_through_error", [](py::object fn) {
    try {
      fn();
    } catch (py::error_already_set& e) {
      // The platform error leaves through the module's own translator, so the caller sees the
      // exception after a trip in both directions. If fn returns normally its result is dropped.
      throw binding::error_from_python(e);
    }
  });
  m.def("error_kind_of_call", [](py::object fn) -> py::object {
    try {
      fn();
    } catch (py::error_already_set& e) {
      const platform::Error err = binding::error_from_python(e);
      // Gives (fatal, errno) for a call that raised; a call that did not raise gives None.
      return py::make_tuple(err.is_fatal(), err.err_no());
    }
    return py::none();
  });
});

}  // namespace
