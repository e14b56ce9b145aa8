// Environment expansion, for comparison with os.path.expandvars.
#include "platform/files/files.h"
#include "probe_registry.h"

namespace probe {
namespace {

const ProbeRegistrar registrar([](py::module_& m) {
  m.def("files_expandvars", [](py::handle s) { return to_py_str(platform::files::expandvars(text_arg(s))); });
});

}  // namespace
}  // namespace probe
