// Module names of the seat calls: candidate walk, dispatch, per-call deadline, gemini-family and draft seats.
#include <pybind11/pybind11.h>

#include <string>

#include "bindings.h"
#include "host_docs.h"
#include "gil.h"
#include "deliberation/calls/agy_settings_guard.h"
#include "deliberation/calls/bounded_call.h"
#include "deliberation/calls/dispatch.h"
#include "deliberation/calls/draft_seats.h"
#include "deliberation/calls/model_call.h"
#include "deliberation/calls/preambles.h"
#include "platform/text/text.h"

namespace binding {

namespace calls = deliberation::calls;
using platform::Map;
using platform::Value;

namespace {

// The attributes are Python strings made once at binding time. Assigning to one from Python
// replaces the module attribute and leaves the C++ constant as it was.
void bind_preambles(py::module_& m) {
  m.attr("_NO_TOOLS_PANELIST_PREAMBLE") = to_py_str(calls::NO_TOOLS_PANELIST_PREAMBLE);
  m.attr("_READ_ONLY_PANELIST_PREAMBLE") = to_py_str(calls::READ_ONLY_PANELIST_PREAMBLE);
  m.attr("_CODEX_READ_ONLY_PANELIST_PREAMBLE") = to_py_str(calls::CODEX_READ_ONLY_PANELIST_PREAMBLE);
}

// _call_model and _call_model_single take the same nine arguments but for the eighth.
template <class Args, Value (*call)(const Args&)>
py::object seat_call(py::object model_id, py::object config, py::object prompt, py::object system_prompt,
                     py::object direct_api, py::object max_tokens, py::object allow_mcp, py::object eighth,
                     py::object api_limits) {
  // The braces fill Args by position, so this order must match the order of its fields. All values
  // come from from_py, and a swap of two fields of the same type would still compile. Braced
  // initialisers run left to right, so with several bad arguments the leftmost one raises.
  Args a{from_py(model_id),   from_py(config),     from_py(prompt), from_py(system_prompt), from_py(direct_api),
         from_py(max_tokens), from_py(allow_mcp), from_py(eighth), from_py(api_limits)};
  // The argument struct stays on this frame while the call runs without the GIL, so passing it by
  // reference is enough. The reply is converted after the GIL is back.
  Value reply = gil::without([&] { return call(a); });
  return to_py(reply);
}

void bind_seat_calls(py::module_& m) {
  // Here the eighth slot is panelist_mode, true by default. The py::arg names must stay in the
  // order of seat_call's parameters, because pybind11 pairs them by position.
  m.def("_call_model", &seat_call<calls::ModelCallArgs, calls::call_model>, py::arg("model_id"), py::arg("config"),
        py::arg("prompt"), py::arg("system_prompt") = "", py::arg("direct_api") = false, py::arg("max_tokens") = 4096,
        py::arg("allow_mcp") = false, py::arg("panelist_mode") = true, py::arg("api_limits") = py::none(),
        host_docs::call_model);
  // Here the eighth slot is model_override, empty by default; the other names and defaults equal
  // those of _call_model.
  m.def("_call_model_single", &seat_call<calls::SingleCallArgs, calls::call_model_single>, py::arg("model_id"),
        py::arg("config"), py::arg("prompt"), py::arg("system_prompt") = "", py::arg("direct_api") = false,
        py::arg("max_tokens") = 4096, py::arg("allow_mcp") = false, py::arg("model_override") = "",
        py::arg("api_limits") = py::none(),
        host_docs::call_model_single);
  // The options after system_prompt arrive as free keywords. A misspelled one is therefore not
  // refused by pybind11, as it would be for _call_model, but passed on in the map.
  m.def(
      "_call_model_bounded",
      [](py::object model_id, py::object config, py::object prompt, py::object system_prompt, py::kwargs kwargs) {
        Value id = from_py(model_id), cfg = from_py(config), p = from_py(prompt), s = from_py(system_prompt);
        Map kw;
        // Copies the keywords into a C++ map while the GIL is held. A call with max_tokens=100
        // gives one entry, "max_tokens" with 100, and options the caller left out have no entry,
        // so no defaults are filled in here.
        for (auto item : kwargs) kw.set(str_arg(item.first, "keyword"), from_py(item.second));
        Value reply = gil::without([&] { return calls::call_model_bounded(id, cfg, p, s, kw); });
        return to_py(reply);
      },
      py::arg("model_id"), py::arg("config"), py::arg("prompt"), py::arg("system_prompt") = "",
      host_docs::call_model_bounded);
}

void bind_branch_helpers(py::module_& m) {
  m.def(
      "_agy_no_path_access_error",
      [](py::object cli_path) {
        // The path goes through str_of rather than str_arg, and the resulting C++ string is what
        // the guard reads without the GIL.
        std::string path = platform::text::str_of(from_py(cli_path));
        return to_py(Value(gil::without([&] { return calls::agy_no_path_access_error(path); })));
      },
      py::arg("cli_path"),
      "_agy_no_path_access_error(cli_path)\n--\n\n"
      "The Antigravity settings guard: \"\" when the settings pass, else a sentinel.");
  // This one keeps the GIL from start to finish, unlike the settings guard above.
  m.def(
      "_cli_seat_failure_detail",
      [](py::object diagnostics) { return to_py(Value(calls::cli_seat_failure_detail(from_py(diagnostics)))); },
      py::arg("diagnostics"),
      "_cli_seat_failure_detail(diagnostics)\n--\n\n"
      "The short reason of a draft seat's empty answer, from the host's diagnostics.");
}

}  // namespace

// The three steps set different names and do not depend on each other's order. A new name must not
// repeat an old one, since m.def would add an overload to the existing function instead of
// replacing it.
void bind_calls(py::module_& m) {
  bind_preambles(m);
  bind_seat_calls(m);
  bind_branch_helpers(m);
}

}  // namespace binding
