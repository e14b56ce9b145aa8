// The test probe module exposes platform functions to pytest for differential tests.
// Each probe_*.cpp file registers its functions with a static ProbeRegistrar.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <vector>

namespace probe {

namespace py = pybind11;
using Registration = std::function<void(py::module_&)>;

inline std::vector<Registration>& registrations() {
  static std::vector<Registration> all;
  return all;
}

struct ProbeRegistrar {
  explicit ProbeRegistrar(Registration r) { registrations().push_back(std::move(r)); }
};

}  // namespace probe
