// The extension module ai.deliberation. Loading it runs start-up once: the logger, the
// executor-review context variable, the data paths, the settings and tables, the two
// deadlines and the availability lock. Nothing is written and no thread is started.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "bindings.h"
#include "convert.h"
#include "gil.h"
#include "module_functions.h"
#include "int_digits.h"
#include "module_objects.h"
#include "python_host.h"

namespace binding {

py::object path_value(const std::string& text) {
  static PyObject* path_type = nullptr;
  if (!path_type) path_type = py::object(py::module_::import("pathlib").attr("Path")).release().ptr();
  return py::reinterpret_borrow<py::object>(path_type)(to_py(platform::Value(text)));
}

py::object python_pattern(std::string_view source, int flags) {
  namespace re = platform::regex;
  py::module_ pyre = py::module_::import("re");
  int py_flags = 0;
  if (flags & re::IGNORECASE) py_flags |= pyre.attr("IGNORECASE").cast<int>();
  if (flags & re::MULTILINE) py_flags |= pyre.attr("MULTILINE").cast<int>();
  if (flags & re::DOTALL) py_flags |= pyre.attr("DOTALL").cast<int>();
  if (flags & re::VERBOSE) py_flags |= pyre.attr("VERBOSE").cast<int>();
  return pyre.attr("compile")(to_py(platform::Value(source)), py_flags);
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

// Every setting, table and path of the module in the order start-up defines them; each
// subsystem binds its names in its own file, so the order across them is fixed here.
constexpr const char* kDefinitionOrder[] = {
    "logger", "_EXECUTOR_REVIEW", "DELIBERATION_DIR", "MODELS_CONFIG", "HOSTED_MODELS_CONFIG",
    "POLICY_FILE", "PREMIUM_SPEND_FILE", "PREMIUM_MODEL_PRICING", "_AUTONOMY_ENV_MARKERS",
    "_PREMIUM_APPROVAL_ENV", "_TRUTHY", "_SENTINEL_MAX_CHARS", "_SENTINEL_HINTS", "_BINDING_MEMORY_DIR",
    "_BINDING_VENTURE_ANCHORS", "_BINDING_DECISION_ANCHORS", "_PORTFOLIO_ANCHORS_CONFIG_PATH",
    "_PRIVATE_ANCHORS_CONFIG_PATH", "_PORTFOLIO_ANCHORS_CACHE", "_BINDING_MEMORY_FILE_CACHE",
    "_CONTEXT_FILES_TOTAL_CHARS", "_CONTEXT_FILE_PER_FILE_CHARS", "_CONTEXT_FILES_MAX_COUNT",
    "_PrivateSpaceRefused", "GROK_USAGE_LOG", "_MODERATION_EXPLICIT", "_MODERATION_VIOLENCE",
    "_MODERATION_ILLEGAL", "_MODERATION_TOS", "DEFAULT_MODELS", "DELIBERATION_TOOL_WHITELIST",
    "DELIBERATION_MAX_TOOLS_PER_MODEL_PER_ROUND", "DELIBERATION_TOOL_TIMEOUT_SECONDS",
    "DELIBERATE_CLI_TIMEOUT_SECONDS", "DELIBERATE_MODEL_TIMEOUT_SECONDS", "_TOOL_REQUEST_RE", "_TOOL_ARG_RE",
    "_ANSI_RE", "_BANNER_LINE_RE", "_ASCII_ART_RE", "_PROSE_VERDICT_PATTERNS_AGREE",
    "_PROSE_VERDICT_PATTERNS_DISAGREE", "_PROSE_VERDICT_PATTERNS_ABSTAIN", "_VERDICT_ANY_RE",
    "_QUOTED_SPAN_RE", "_ATTEST_SCRIPT", "_ATTEST_OUT_DIR", "_TRANSIENT_PATTERNS", "_PERMANENT_PATTERNS",
    "_PANEL_ANSWER_RE", "_CLI_USAGE_LIMIT_SUBSTRINGS", "_CLI_INFRA_NOISE_PREFIXES", "_SLASH_LOOKALIKES",
    "_PATH_STARTERS", "_LIST_NUMBER", "_DRIVE_PATH", "_DEFAULT_IGNORABLE", "MODEL_UNAVAILABLE_TTL_SECONDS",
    "UNAVAILABLE_HOLD_TRANSIENT_SECONDS", "UNAVAILABLE_HOLD_QUOTA_MIN_SECONDS", "UNAVAILABLE_HOLD_MAX_SECONDS",
    "_RETRY_AFTER_RES", "_UNPARSED_WAIT_RE", "_ABSOLUTE_RESET_RE", "_AUTH_FAILURE_RE", "_TRANSPORT_FAILURE_RE",
    "MODEL_AVAILABILITY_FILE", "_AVAILABILITY_LOCK", "_UNAVAILABLE_MARKERS", "_QUOTA_WALL_MARKERS",
    "_QUOTA_WALL_EXCLUSIONS", "_NO_TOOLS_PANELIST_PREAMBLE", "_READ_ONLY_PANELIST_PREAMBLE",
    "_CODEX_READ_ONLY_PANELIST_PREAMBLE", "_PANEL_STAGE_PREFIX", "_PANEL_STAGE_DEFAULT_ROOT",
    "_CLI_NO_USABLE_RESPONSE_RE", "_STR200_BOILERPLATE_PATTERNS", "_STR200_SENTENCE_SPLIT", "_STR200_PUNCT_RE",
    "_STR200_WS_RE", "_STR200_MIN_WORDS", "_STR200_FUZZY_THRESHOLD", "QUORUM_MIN_RESPONDENTS",
    "QUORUM_MIN_VENDORS", "QUORUM_FLOOR_LABEL", "QUORUM_FAILED_PREFIX", "RESPONSE_UNAVAILABLE",
    "RESPONSE_NON_SUBSTANTIVE", "RESPONSE_SUBSTANTIVE", "_NON_SUBSTANTIVE_MAX_CHARS", "_DISCLAIMER_MAX_CHARS",
    "_REFUSAL_SCAN_CHARS", "_REFUSAL_RES", "_DISCLAIMER_RES", "_BANNER_RES",
};

// Puts the module's names in definition order. An operation stays just before the next
// listed name that followed it when bound (a resolver before the setting it fills);
// operations bound after the last listed name stay last, in their order.
void order_definitions(py::module_& m) {
  std::unordered_map<std::string, size_t> rank;
  for (size_t i = 0; i < std::size(kDefinitionOrder); ++i) rank.emplace(kDefinitionOrder[i], i);
  py::dict dict = py::reinterpret_borrow<py::dict>(PyModule_GetDict(m.ptr()));
  std::vector<std::pair<py::object, py::object>> items;
  std::vector<size_t> keys;
  for (auto item : dict) {
    std::string name = py::str(item.first).cast<std::string>();
    if (name.rfind("__", 0) == 0) continue;  // the loader's own names stay first
    items.emplace_back(py::reinterpret_borrow<py::object>(item.first), py::reinterpret_borrow<py::object>(item.second));
    auto found = rank.find(name);
    keys.push_back(found == rank.end() ? SIZE_MAX : found->second);
  }
  for (size_t i = items.size(), next = SIZE_MAX; i-- > 0;) {
    if (keys[i] == SIZE_MAX) keys[i] = next;
    else next = keys[i];
  }
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  for (size_t i : order) {
    if (PyDict_DelItem(dict.ptr(), items[i].first.ptr()) != 0) throw py::error_already_set();
    dict[items[i].first] = items[i].second;
  }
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
  // Each docstring opens with its own text signature, which inspect reads; pybind11's
  // typed one ("-> object") would hide it.
  py::options options;
  options.disable_function_signatures();
  m.doc() = kModuleDoc;
  translate_errors();
  ModuleObjects& mo = module_objects();
  mo.module = m.ptr();
  platform::set_host(std::make_shared<PythonHost>());
  gil::install_exit_guard();
  follow_interpreter_int_digit_limit();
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
  bind_context(m);
  bind_file_seats(m);
  bind_calls(m);
  bind_api_seats(m);
  bind_quorum(m);
  bind_policy(m);
  bind_enrichment(m);
  bind_finalize(m);
  bind_bounded_api(m);
  bind_engine(m);
  adopt_module_functions(m);
  order_definitions(m);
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
