// The extension module ai.deliberation. Loading it runs start-up once: the logger, the
// executor-review context variable, the data paths, the settings and tables, the two
// deadlines and the availability lock. Nothing is written and no thread is started.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "convert.h"
#include "gil.h"
#include "module_objects.h"
#include "python_host.h"

namespace binding {

py::object path_value(const std::string& text) {
  static PyObject* path_type = nullptr;
  if (!path_type) path_type = py::object(py::module_::import("pathlib").attr("Path")).release().ptr();
  return py::reinterpret_borrow<py::object>(path_type)(to_py(platform::Value(text)));
}

py::tuple text_tuple(const std::vector<std::string>& items) {
  py::tuple t(items.size());
  for (size_t i = 0; i < items.size(); ++i) t[i] = to_py(platform::Value(items[i]));
  return t;
}

namespace {

constexpr const char* kModuleDoc =
    "Multi-model deliberation engine.\n"
    "\n"
    "Reaches consensus over several rounds through real model-to-model debate: each\n"
    "model's exact raw response is passed to the other models for counter-arguments, and\n"
    "rounds continue until the models agree unanimously or the round limit is reached.\n"
    "\n"
    "Users choose the models of a deliberation in ~/.kestrow/models.json; any\n"
    "OpenAI-compatible API can serve as a seat. Requests on the hosted shared keys are\n"
    "content-screened.\n"
    "\n"
    "Deliberation is tool-augmented: live results of read-only tools are gathered into the\n"
    "prompt context, models may ask for specific tools between rounds, and only\n"
    "whitelisted read-only tools are reachable, never one that writes.\n";

void translate_errors() {
  // Local: the probe module (and any other pybind11 module) keeps its own.
  py::register_local_exception_translator([](std::exception_ptr p) {
    if (!p) return;
    try {
      std::rethrow_exception(p);
    } catch (const platform::Error& e) {
      raise_py(e);
    }
  });
}

// Records every module attribute as bound at start-up, so that a later replacement by the
// host (monkeypatch) can be told apart from the original at the moment of use.
void record_originals(py::module_& m) {
  py::dict originals;
  for (auto item : py::reinterpret_borrow<py::dict>(PyModule_GetDict(m.ptr()))) originals[item.first] = item.second;
  ModuleObjects& mo = module_objects();
  Py_XDECREF(mo.originals);
  mo.originals = originals.release().ptr();
}

void start_up(py::module_& m) {
  m.doc() = kModuleDoc;
  translate_errors();
  ModuleObjects& mo = module_objects();
  mo.module = m.ptr();
  platform::set_host(std::make_shared<PythonHost>());
  gil::install_exit_guard();
  if (PyErr_Occurred()) throw py::error_already_set();

  py::object logger = py::module_::import("logging").attr("getLogger")("kestrow.deliberation");
  m.attr("logger") = logger;
  Py_XDECREF(mo.logger);
  mo.logger = logger.inc_ref().ptr();

  py::object var = py::module_::import("contextvars").attr("ContextVar")("executor_review", py::arg("default") = py::none());
  m.attr("_EXECUTOR_REVIEW") = var;
  Py_XDECREF(mo.executor_review_var);
  mo.executor_review_var = var.inc_ref().ptr();

  bind_core(m);
  bind_registry(m);
  bind_cli_seats(m);
  bind_availability(m);
  record_originals(m);
}

}  // namespace

}  // namespace binding

namespace py = pybind11;

// pybind11's own entry point turns any error while the module loads into
// ImportError("initialization failed"). This one is the same but for that: the loader sees
// start-up's own error (no home directory: RuntimeError) unchanged.
static py::module_::module_def deliberation_module_def;

PYBIND11_PLUGIN_IMPL(deliberation) {
  PYBIND11_CHECK_PYTHON_VERSION
  PYBIND11_ENSURE_INTERNALS_READY
  auto m = py::module_::create_extension_module("deliberation", nullptr, &deliberation_module_def);
  try {
    binding::start_up(m);
    return m.ptr();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const platform::Error& e) {
    binding::raise_py(e);
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_ImportError, e.what());
  }
  return nullptr;
}
