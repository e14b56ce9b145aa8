// The panel registry's names: the built-in seats, the hosted keys and content screen,
// and the two reports. (The call deadlines are bound with start-up's names.)
#include <pybind11/pybind11.h>

#include <array>
#include <string_view>

#include "bindings.h"
#include "host_docs.h"
#include "gil.h"
#include "deliberation/registry/builtin_seats.h"
#include "deliberation/registry/hosted_models.h"
#include "deliberation/registry/moderation.h"
#include "deliberation/registry/registry.h"
#include "deliberation/registry/reports.h"

namespace binding {

namespace registry = deliberation::registry;
using platform::Value;

namespace {

// A registry read runs without the interpreter lock (it reads files and searches PATH;
// host calls inside take the lock themselves) and hands back a fresh Python value.
template <class F>
py::object read_without_gil(F&& read) {
  return to_py(gil::without(std::forward<F>(read)));
}

bool truth_of(py::handle obj) {
  int r = PyObject_IsTrue(obj.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

}  // namespace

void bind_registry(py::module_& m) {
  m.attr("_MODERATION_EXPLICIT") = text_list(registry::MODERATION_EXPLICIT);
  m.attr("_MODERATION_VIOLENCE") = text_list(registry::MODERATION_VIOLENCE);
  m.attr("_MODERATION_ILLEGAL") = text_list(registry::MODERATION_ILLEGAL);
  m.attr("_MODERATION_TOS") = text_list(registry::MODERATION_TOS);
  // A dict of its own: changing it never reaches the table the registry copies from.
  m.attr("DEFAULT_MODELS") = to_py(Value(registry::default_models()));

  m.def("_load_hosted_models", [] { return read_without_gil([] { return Value(registry::load_hosted_models()); }); },
        "_load_hosted_models()\n--\n\n"
        "The seat entries on the shared hosted keys (empty when the file is missing or broken).");
  m.def("_moderate_content",
        [](py::object question, py::object context) {
          // Text forms as the host's own str() gives them.
          Value q(str_arg(py::str(question), "question"));
          Value c(str_arg(py::str(context), "context"));
          return to_py(registry::moderate_content(q, c));
        },
        py::arg("question"), py::arg("context") = "",
        "_moderate_content(question, context='')\n--\n\n"
        "The content-moderation message when a hosted request is flagged, else None.");
  m.def("get_models_config",
        [](py::object allow_hosted_fallback) {
          bool allow = truth_of(allow_hosted_fallback);
          return read_without_gil([allow] { return registry::get_models_config(allow); });
        },
        py::arg("allow_hosted_fallback") = true,
        host_docs::get_models_config);
  m.def("configure_models", [] { return read_without_gil([] { return registry::configure_models(); }); },
        host_docs::configure_models);
  m.def("get_deliberation_status", [] { return read_without_gil([] { return registry::get_deliberation_status(); }); },
        host_docs::get_deliberation_status);
}

}  // namespace binding
