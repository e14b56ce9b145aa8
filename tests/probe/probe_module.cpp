#include "int_digits.h"
#include "probe_registry.h"

PYBIND11_MODULE(kd_probe, m) {
  namespace py = pybind11;
  m.doc() = "Test-only access to the engine's platform layer.";
  // Local, so that the module's own translator and this one never answer for each other.
  py::register_local_exception_translator([](std::exception_ptr p) {
    if (!p) return;
    try {
      std::rethrow_exception(p);
    } catch (const platform::Error& e) {
      binding::raise_py(e);
    }
  });
  binding::follow_interpreter_int_digit_limit();
  for (const auto& r : probe::registrations()) r(m);
}
