// The hard-limited API call: its contract check, the launch, and the worker process's entry.
// The launch waits for a child process, so it runs without the GIL.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "gil.h"
#include "deliberation/calls/bounded_api.h"
#include "deliberation/calls/bounded_worker.h"

namespace binding {

namespace calls = deliberation::calls;
using platform::Value;

// Adds the names of the hard-limited call to the module. Python objects become C++ values while
// the GIL is held, and results become Python objects once it is back, so the code between must use
// C++ values alone.
void bind_bounded_api(py::module_& m) {
  m.def(
      "_validate_api_limits",
      [](py::object config, py::object limits, py::object direct_api, py::object allow_mcp, py::object max_tokens) {
        // The config goes through from_py, while the limits and the other checked arguments go
        // through from_py_exact_numbers. This check keeps the GIL throughout, unlike the launch
        // below.
        return to_py(calls::validate_api_limits(from_py(config), from_py_exact_numbers(limits),
                                                from_py_exact_numbers(direct_api), from_py_exact_numbers(allow_mcp),
                                                from_py_exact_numbers(max_tokens)));
      },
      py::arg("config"), py::arg("limits"), py::arg("direct_api"), py::arg("allow_mcp"), py::arg("max_tokens"),
      "_validate_api_limits(config, limits, direct_api, allow_mcp, max_tokens)\n--\n\n"
      "The validated execution limits, or ValueError.");
  // py::kw_only makes direct_api and the arguments after it keyword-only. Just _executor_isolated
  // has a default there, so a call that leaves out api_limits fails with TypeError before the
  // lambda runs.
  m.def(
      "_call_api_with_limits",
      [](py::object model_id, py::object config, py::object prompt, py::object system_prompt, py::object direct_api,
         py::object max_tokens, py::object allow_mcp, py::object api_limits, py::object isolated) {
        // The request is filled completely before the GIL is given up, because from_py reads
        // Python objects. The launch then takes it by reference from this stack frame.
        calls::BoundedApiRequest r;
        r.model_id = from_py(model_id);
        r.config = from_py(config);
        r.prompt = from_py(prompt);
        r.system_prompt = from_py(system_prompt);
        r.direct_api = from_py_exact_numbers(direct_api);
        r.max_tokens = from_py_exact_numbers(max_tokens);
        r.allow_mcp = from_py_exact_numbers(allow_mcp);
        r.api_limits = from_py_exact_numbers(api_limits);
        // Truthiness decides, not identity with True, so 1 or a non-empty list also counts as
        // isolated.
        r.executor_isolated = PyObject_IsTrue(isolated.ptr()) == 1;
        return to_py(Value(gil::without([&] { return calls::call_api_with_limits(r); })));
      },
      py::arg("model_id"), py::arg("config"), py::arg("prompt"), py::arg("system_prompt"), py::kw_only(),
      py::arg("direct_api"), py::arg("max_tokens"), py::arg("allow_mcp"), py::arg("api_limits"),
      py::arg("_executor_isolated") = false,
      "_call_api_with_limits(model_id, config, prompt, system_prompt, *, direct_api, max_tokens, allow_mcp, "
      "api_limits, _executor_isolated=False)\n--\n\n"
      "One API call in a fresh worker process under hard limits.");
  m.def(
      "_bounded_api_stdin_worker",
      [] {
        // The release lasts to the end of the lambda. No argument or result needs converting, so
        // the whole worker run can go without the GIL.
        gil::Release release;
        calls::bounded_api_stdin_worker();
      },
      "_bounded_api_stdin_worker()\n--\n\n"
      "The hard-limited worker process's entry: one request on stdin, the reply on stdout.");
  m.def(
      "_bounded_api_worker",
      [](py::object model_id, py::object config, py::object prompt, py::object system_prompt, py::object max_tokens,
         py::object limits) {
        Value a = from_py(model_id), c = from_py(config), p = from_py(prompt), s = from_py(system_prompt),
              t = from_py(max_tokens), l = from_py(limits);
        // The bytes object is built after gil::without returns, since creating a Python object
        // needs the GIL. The reply is handed over undecoded.
        return py::bytes(gil::without([&] { return calls::bounded_api_worker(a, c, p, s, t, l); }));
      },
      py::arg("model_id"), py::arg("config"), py::arg("prompt"), py::arg("system_prompt"), py::arg("max_tokens"),
      py::arg("limits"),
      "_bounded_api_worker(model_id, config, prompt, system_prompt, max_tokens, limits)\n--\n\n"
      "The one call of the worker process, as reply bytes.");
}

}  // namespace binding
