// Start-up's own names: data paths, sentinels, the executor-review binding, the call
// deadlines, the availability lock and the module's error class.
#include <pybind11/pybind11.h>

#include <cmath>
#include <optional>

#include "bindings.h"
#include "gil.h"
#include "deliberation/core/executor_review.h"
#include "deliberation/core/module_state.h"
#include "deliberation/core/sentinel.h"
#include "deliberation/registry/deadlines.h"
#include "module_objects.h"

namespace binding {

namespace core = deliberation::core;
namespace registry = deliberation::registry;
using platform::Value;

namespace {

// The context manager `_executor_review_context(review)`: binds the review to the
// context variable for one block, on the entering thread only.
struct ExecutorReviewBinding {
  py::object review;
  py::object token;
};

// A function returning the binding, as a generator-based context manager is: the module's
// only class is its error type.
void bind_executor_review(py::module_& m) {
  py::class_<ExecutorReviewBinding> cls(m, "_ExecutorReviewBinding", py::module_local());
  // Kept alive once off the module: pybind11 forgets a type when its class object dies.
  Py_INCREF(cls.ptr());
  cls.def("__enter__",
           [](ExecutorReviewBinding& b) {
             core::check_executor_review(from_py(b.review));
             py::handle var(module_objects().executor_review_var);
             b.token = var.attr("set")(b.review);
             return py::none();
           })
      .def("__exit__", [](ExecutorReviewBinding& b, py::args) {
        if (!b.token.is_none()) {
          py::handle var(module_objects().executor_review_var);
          var.attr("reset")(b.token);
          b.token = py::none();
        }
        return false;  // errors of the block go on unchanged
      });
  py::delattr(m, "_ExecutorReviewBinding");
  m.def(
      "_executor_review_context",
      [](py::object review) { return ExecutorReviewBinding{std::move(review), py::none()}; },
      py::arg("review"),
      "_executor_review_context(review)\n--\n\n"
      "Binds an executor review to the calling thread for one block.");
}

// `_AVAILABILITY_LOCK`: the process-wide lock, shared with the core's cache store.
struct AvailabilityLockHandle {};

// Lock.acquire's checks, in its order: the wait in seconds, or nullopt to wait without
// limit. Out-of-range timeouts are refused as Python refuses them (and never reach a
// duration conversion that would overflow).
std::optional<double> lock_wait(bool blocking, double timeout) {
  constexpr double UNSET = -1.0;
  constexpr double TIME_LIMIT = 9223372036.854775808;  // int64 nanoseconds
  constexpr double TIMEOUT_MAX = 9223372036.854775;     // int64 microseconds, in seconds
  using platform::ErrorKind;
  if (std::isnan(timeout)) platform::throw_value_error("Invalid value NaN (not a number)");
  if (!(timeout > -TIME_LIMIT && timeout < TIME_LIMIT))
    throw platform::Error(ErrorKind::OverflowError, "timestamp too large to convert to C _PyTime_t");
  if (!blocking && timeout != UNSET) platform::throw_value_error("can't specify a timeout for a non-blocking call");
  if (timeout < 0 && timeout != UNSET) platform::throw_value_error("timeout value must be positive");
  if (!blocking) return 0.0;
  if (timeout == UNSET) return std::nullopt;
  if (timeout > TIMEOUT_MAX) throw platform::Error(ErrorKind::OverflowError, "timeout value is too large");
  return timeout;
}

void bind_availability_lock(py::module_& m) {
  py::class_<AvailabilityLockHandle>(m, "_AvailabilityLockType", py::module_local())
      .def("acquire",
           [](AvailabilityLockHandle&, bool blocking, double timeout) {
             std::optional<double> wait = lock_wait(blocking, timeout);
             gil::Release release;
             auto& lock = core::availability_lock();
             if (!blocking) return lock.try_lock();
             if (wait) return lock.try_lock_for(*wait);
             lock.lock();
             return true;
           },
           py::arg("blocking") = true, py::arg("timeout") = -1.0)
      .def("release",
           [](AvailabilityLockHandle&) {
             if (!core::availability_lock().release())
               throw platform::Error(platform::ErrorKind::RuntimeError, "release unlocked lock");
           })
      .def("locked", [](AvailabilityLockHandle&) { return core::availability_lock().locked(); })
      .def("__enter__",
           [](AvailabilityLockHandle&) {
             gil::Release release;
             core::availability_lock().lock();
             return true;
           })
      .def("__exit__", [](AvailabilityLockHandle&, py::args) {
        core::availability_lock().release();
        return false;
      });
  m.attr("_AVAILABILITY_LOCK") = py::cast(AvailabilityLockHandle{});
  py::delattr(m, "_AvailabilityLockType");
}

void bind_private_space_refused(py::module_& m) {
  ModuleObjects& mo = module_objects();
  if (!mo.private_space_refused) {
    std::string qualified = py::str(m.attr("__name__")).cast<std::string>() + "._PrivateSpaceRefused";
    mo.private_space_refused = PyErr_NewExceptionWithDoc(
        qualified.c_str(), "The opened file resolves into the private space.", PyExc_Exception, nullptr);
    if (!mo.private_space_refused) throw py::error_already_set();
  }
  m.attr("_PrivateSpaceRefused") = py::reinterpret_borrow<py::object>(mo.private_space_refused);
}

py::object deadline_py(const Value& v) { return to_py(v); }

}  // namespace

void bind_core(py::module_& m) {
  bind_executor_review(m);

  // Deadlines first: the model deadline may read the deadlines file, the only file
  // start-up opens. Then every path is formed (nothing is created).
  Value cli = registry::resolve_deliberate_cli_timeout();
  Value model = registry::resolve_deliberate_model_timeout();
  const core::ModuleState& st = core::start_up(cli, model);
  const core::DataPaths& p = st.paths;

  m.attr("DELIBERATION_DIR") = path_value(p.deliberation_dir);
  m.attr("MODELS_CONFIG") = path_value(p.models_config);
  m.attr("HOSTED_MODELS_CONFIG") = path_value(p.hosted_models_config);
  m.attr("POLICY_FILE") = path_value(p.policy_file);
  m.attr("PREMIUM_SPEND_FILE") = path_value(p.premium_spend_file);

  m.attr("_SENTINEL_MAX_CHARS") = core::SENTINEL_MAX_CHARS;
  m.attr("_SENTINEL_HINTS") = text_tuple(core::SENTINEL_HINTS);
  m.def("_sentinel", [](py::object message) { return to_py(Value(core::sentinel(from_py(message)))); },
        py::arg("message") = py::none(),
        "_sentinel(message=None)\n--\n\n"
        "The error-sentinel text for a failure message.");
  m.def("_is_error_sentinel", [](py::object response) { return core::is_error_sentinel(from_py(response)); },
        py::arg("response"),
        "_is_error_sentinel(response)\n--\n\n"
        "True when the reply is an error sentinel.");

  m.attr("_BINDING_MEMORY_DIR") = path_value(p.binding_memory_dir);
  // One and the same empty, unchangeable set under both names.
  m.attr("_BINDING_VENTURE_ANCHORS") = py::frozenset(py::set());
  m.attr("_BINDING_DECISION_ANCHORS") = m.attr("_BINDING_VENTURE_ANCHORS");
  m.attr("_PORTFOLIO_ANCHORS_CONFIG_PATH") = path_value(p.portfolio_anchors_config_path);
  m.attr("_PRIVATE_ANCHORS_CONFIG_PATH") = path_value(p.private_anchors_config_path);
  m.attr("_PORTFOLIO_ANCHORS_CACHE") = py::none();
  m.attr("_BINDING_MEMORY_FILE_CACHE") = py::dict();

  m.attr("_CONTEXT_FILES_TOTAL_CHARS") = 200000;
  m.attr("_CONTEXT_FILE_PER_FILE_CHARS") = m.attr("_CONTEXT_FILES_TOTAL_CHARS");
  m.attr("_CONTEXT_FILES_MAX_COUNT") = 20;
  bind_private_space_refused(m);

  m.attr("GROK_USAGE_LOG") = path_value(p.grok_usage_log);

  m.def("_resolve_deliberate_cli_timeout", [] { return deadline_py(registry::resolve_deliberate_cli_timeout()); },
        "_resolve_deliberate_cli_timeout()\n--\n\n"
        "The command-line deadline in whole seconds, resolved now.");
  m.attr("DELIBERATE_CLI_TIMEOUT_SECONDS") = deadline_py(st.cli_timeout_seconds);
  m.def("_resolve_deliberate_model_timeout", [] { return deadline_py(registry::resolve_deliberate_model_timeout()); },
        "_resolve_deliberate_model_timeout()\n--\n\n"
        "The per-model deadline in whole seconds, resolved now.");
  m.attr("DELIBERATE_MODEL_TIMEOUT_SECONDS") = deadline_py(st.model_timeout_seconds);
  m.def("_agy_artifact_review_timeout",
        [](py::object cli_timeout) { return deadline_py(registry::agy_artifact_review_timeout(from_py(cli_timeout))); },
        py::arg("cli_timeout"),
        "_agy_artifact_review_timeout(cli_timeout)\n--\n\n"
        "The smaller of the command-line deadline given and the per-model deadline.");

  m.attr("_ATTEST_SCRIPT") = path_value(p.attest_script);
  m.attr("_ATTEST_OUT_DIR") = path_value(p.attest_out_dir);
  m.attr("MODEL_AVAILABILITY_FILE") = to_py(Value(p.model_availability_file));
  bind_availability_lock(m);

  m.attr("_PANEL_STAGE_PREFIX") = std::string(core::PANEL_STAGE_PREFIX);
  m.attr("_PANEL_STAGE_DEFAULT_ROOT") = std::string(core::PANEL_STAGE_DEFAULT_ROOT);
}

}  // namespace binding
