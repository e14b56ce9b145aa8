#include "probe_registry.h"

PYBIND11_MODULE(kd_probe, m) {
  m.doc() = "Test-only access to the engine's platform layer.";
  for (const auto& r : probe::registrations()) r(m);
}
