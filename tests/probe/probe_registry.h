// The test probe module exposes platform functions to pytest for differential tests.
// Each probe_*.cpp file registers its functions with a static ProbeRegistrar.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>
#include <vector>

#include "convert.h"

namespace probe {

namespace py = pybind11;
using Registration = std::function<void(py::module_&)>;

inline std::vector<Registration>& registrations() {
  static std::vector<Registration> all;
  return all;
}

// Texts cross as Python str with lone surrogates kept, through the binding's own conversion.
inline std::string text_arg(py::handle s) { return binding::str_arg(s, "text"); }
using binding::from_py;
using binding::to_py;
using binding::to_py_str;

struct ProbeRegistrar {
  explicit ProbeRegistrar(Registration r) { registrations().push_back(std::move(r)); }
};

}  // namespace probe
