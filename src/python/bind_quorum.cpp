// Module names of the verdicts, stances, response classes, seat identity and quorum:
// the tag and phrase readers, the reply grades, the identity rules, the quorum record,
// the quorum floor with its verdict retry, and the quorum-loss alerts.
#include <pybind11/pybind11.h>

#include <optional>

#include "bindings.h"
#include "gil.h"
#include "platform/host/host.h"
#include "stripped_text.h"
#include "text_view.h"
#include "write_back.h"
#include "deliberation/quorum/patterns.h"
#include "deliberation/quorum/quorum_alerts.h"
#include "deliberation/quorum/quorum_floor.h"
#include "deliberation/quorum/quorum_record.h"
#include "deliberation/quorum/response_class.h"
#include "deliberation/quorum/seat_identity.h"
#include "deliberation/quorum/stance.h"
#include "deliberation/quorum/verdict_tags.h"

namespace binding {

namespace q = deliberation::quorum;
using platform::Map;
using platform::Value;

namespace {

// Texts past this size are scanned without the GIL, so other threads run meanwhile.
constexpr size_t RELEASE_GIL_BYTES = 64 * 1024;

// N is deduced from the array, so the tuple's length follows the table when patterns are added or
// removed. Order is kept, and all sources share the same flags.
template <size_t N>
py::tuple pattern_tuple(const std::array<std::string_view, N>& sources) {
  py::tuple t(N);
  for (size_t i = 0; i < N; ++i) t[i] = python_pattern(sources[i], q::PATTERN_FLAGS);
  return t;
}

// It accepts a view, so fixed labels and std::string results can both be passed without an extra
// std::string being built.
py::str text_py(std::string_view s) { return to_py_str(s); }

// The reply argument of the tag and stance readers: a false value reads as no reply; any
// other non-str is refused as re refuses it.
std::optional<TextView> reply_arg(py::handle obj) {
  // The truth test can run the object's own __bool__ or __len__, which may raise; a negative
  // result means a Python error is pending and must be passed on.
  const int truth = PyObject_IsTrue(obj.ptr());
  if (truth < 0) throw py::error_already_set();
  // Truth is tested before type, so None, 0, an empty list and an empty str all read as no reply,
  // while 5 or a non-empty bytes object reaches the TypeError below.
  if (truth == 0) return std::nullopt;
  if (!PyUnicode_Check(obj.ptr()))
    throw platform::Error(platform::ErrorKind::TypeError, "expected string or bytes-like object");
  // The view is built directly inside the optional, so TextView needs no copy or move here.
  return std::optional<TextView>(std::in_place, obj);
}

// Since f may run without the GIL, it must not touch Python objects, and the caller must keep the
// text's owner alive until scan returns. The callers here do so by holding the TextView in a
// local.
template <class F>
auto scan(std::string_view text, F&& f) -> decltype(f(text)) {
  // The limit counts bytes, not characters: 65,535 bytes are scanned with the GIL held, 65,536
  // without it.
  if (text.size() < RELEASE_GIL_BYTES) return f(text);
  gil::Release release;
  // The result is computed before release is destroyed, so the GIL is back by the time the caller
  // builds Python objects from it.
  return f(text);
}

// Any value graded by its text form; a str is stripped and measured in place, and
// converted only when it is short enough to be graded by its words.
std::string_view classify(py::handle obj) {
  if (PyUnicode_Check(obj.ptr())) {
    // The character limit lets StrippedText report an overlong reply through longer() instead of
    // converting it. The object is gone when this function returns, so the grade handed back must
    // be a fixed text and not a slice of the reply.
    const StrippedText text(obj.ptr(), q::NON_SUBSTANTIVE_MAX_CHARS);
    return q::classify_stripped(text.utf8(), text.longer());
  }
  return q::classify_response(from_py(obj));
}

// A collection of seat ids as a plain value: lists, tuples, sets and dicts as they are,
// any other iterable through list().
Value seat_collection(py::handle obj) {
  PyObject* o = obj.ptr();
  // The checks are exact, so a subclass of list or dict goes through list() and its own iteration
  // is respected. A generator is used up by this, a str splits into characters, and a non-iterable
  // raises Python's TypeError.
  if (PyList_CheckExact(o) || PyTuple_CheckExact(o) || PySet_CheckExact(o) || PyDict_CheckExact(o)) return from_py(obj);
  return from_py(py::list(py::reinterpret_borrow<py::object>(obj)));
}

void bind_tags(py::module_& m) {
  m.attr("_PROSE_VERDICT_PATTERNS_AGREE") = pattern_tuple(q::PROSE_AGREE_PATTERNS);
  m.attr("_PROSE_VERDICT_PATTERNS_DISAGREE") = pattern_tuple(q::PROSE_DISAGREE_PATTERNS);
  m.attr("_PROSE_VERDICT_PATTERNS_ABSTAIN") = pattern_tuple(q::PROSE_ABSTAIN_PATTERNS);
  m.attr("_VERDICT_ANY_RE") = python_pattern(q::VERDICT_ANY_PATTERN, q::PATTERN_FLAGS);
  m.attr("_QUOTED_SPAN_RE") = python_pattern(q::QUOTED_SPAN_PATTERN, q::PATTERN_FLAGS);
  m.def(
      "_verdict_tails",
      [](py::object response_text) {
        py::list out;
        const auto text = reply_arg(response_text);
        if (!text) return out;
        // The view points into text, which is declared outside the loop and so outlives the scan.
        // The tails come back as strings of their own, and the list is filled only after scan has
        // ended.
        for (const std::string& tail : scan(text->view(), [](std::string_view t) { return q::verdict_tails(t); }))
          out.append(text_py(tail));
        return out;
      },
      py::arg("response_text"),
      "_verdict_tails(response_text)\n--\n\n"
      "The text after every unquoted VERDICT: tag, stripped and upper-cased.");
  m.def(
      "_round_vote",
      [](py::object response_text) {
        const auto text = reply_arg(response_text);
        // No reply gives the unknown vote at once, without a scan; a truthy value that isn't a str
        // has already raised in reply_arg.
        if (!text) return text_py(q::VOTE_UNKNOWN);
        return text_py(scan(text->view(), [](std::string_view t) { return q::round_vote(t); }));
      },
      py::arg("response_text"),
      "_round_vote(response_text)\n--\n\n"
      "The round vote: agree, disagree, abstain or unknown.");
  m.def(
      "_extract_stance_relaxed",
      [](py::object response_text) {
        const auto text = reply_arg(response_text);
        if (!text) return text_py(q::VOTE_UNKNOWN);
        return text_py(scan(text->view(), [](std::string_view t) { return q::extract_stance_relaxed(t); }));
      },
      py::arg("response_text"),
      "_extract_stance_relaxed(response_text)\n--\n\n"
      "The seat's stance: from its tags first, else from phrases near the end.");
}

void bind_classification(py::module_& m) {
  m.attr("RESPONSE_UNAVAILABLE") = text_py(q::RESPONSE_UNAVAILABLE);
  m.attr("RESPONSE_NON_SUBSTANTIVE") = text_py(q::RESPONSE_NON_SUBSTANTIVE);
  m.attr("RESPONSE_SUBSTANTIVE") = text_py(q::RESPONSE_SUBSTANTIVE);
  m.attr("_NON_SUBSTANTIVE_MAX_CHARS") = q::NON_SUBSTANTIVE_MAX_CHARS;
  m.attr("_DISCLAIMER_MAX_CHARS") = q::DISCLAIMER_MAX_CHARS;
  m.attr("_REFUSAL_SCAN_CHARS") = q::REFUSAL_SCAN_CHARS;
  m.attr("_REFUSAL_RES") = pattern_tuple(q::REFUSAL_PATTERNS);
  m.attr("_DISCLAIMER_RES") = pattern_tuple(q::DISCLAIMER_PATTERNS);
  m.attr("_BANNER_RES") = pattern_tuple(q::BANNER_PATTERNS);
  m.def(
      "classify_response", [](py::object response) { return text_py(classify(response)); }, py::arg("response"),
      "classify_response(response)\n--\n\n"
      "Grades a reply: unavailable, non_substantive or substantive.");
  // The comparison is between the characters of the two views, not their addresses, so it holds
  // wherever the grade text is stored.
  m.def(
      "response_is_substantive", [](py::object response) { return classify(response) == q::RESPONSE_SUBSTANTIVE; },
      py::arg("response"),
      "response_is_substantive(response)\n--\n\n"
      "True exactly when the reply is graded substantive.");
}

void bind_identity(py::module_& m) {
  m.def(
      "_is_free_cli_backend", [](py::object config) { return q::is_free_cli_backend(from_py(config)); },
      py::arg("config"),
      "_is_free_cli_backend(config)\n--\n\n"
      "True for a command-line or chat-login seat (no per-call metering).");
  m.def(
      "_auth_path_key",
      [](py::object model_id, py::object config) {
        return text_py(q::auth_path_key(from_py(model_id), from_py(config)));
      },
      py::arg("model_id"), py::arg("config"),
      "_auth_path_key(model_id, config)\n--\n\n"
      "The credential path a seat rides on; never the key itself.");
  m.def(
      "_distinct_auth_paths",
      [](py::object model_ids, py::object configs) {
        // Only the ids go through seat_collection, so a caller may pass any iterable of them;
        // configs is converted directly.
        return q::distinct_auth_paths(seat_collection(model_ids), from_py(configs));
      },
      py::arg("model_ids"), py::arg("configs"),
      "_distinct_auth_paths(model_ids, configs)\n--\n\n"
      "How many distinct logins or keys the seats ride on.");
  m.def(
      "_fallback_tier", [](py::object config) { return to_py(q::fallback_tier(from_py(config))); },
      py::arg("config"),
      "_fallback_tier(config)\n--\n\n"
      "The escalation tier of a held-back seat: lower tiers are called in first.");
}

// The changed top-level keys go back into the host's own dict; an api_fallback record that
// the host holds is updated in place, as other holders of it expect.
void write_back(py::dict transcript, const Map& changed, const q::WrittenKeys& written) {
  // For api_fallback, this test names "reason" as the only changed entry, whatever else the record
  // holds.
  const EntryChanged reason_only = [](const std::string& name, const Value&) { return name == "reason"; };
  // Keys are followed in the order the core noted them. A key that isn't in written is left alone
  // in the host's dict, even if changed holds it.
  for (const std::string& key : written)
    write_back_key(transcript, key, changed.get(key), key == "api_fallback" ? reason_only : nullptr);
}

void floor_failed(const std::string& why) {
  // The message travels as a %s argument and not as part of the format, so a percent sign in an
  // error text can't be taken for a placeholder.
  platform::host().warning("LED-1908: quorum floor application failed: %s", {Value(why)});
}

// A transcript the core cannot take (not a dict with text keys, or too deeply nested to
// convert) is still marked unchecked when its verdict can be read.
void mark_unchecked(py::handle transcript) {
  // Something that isn't a dict has nowhere to hold a mark, so it is left as it is.
  if (!PyDict_Check(transcript.ptr())) return;
  py::dict d = py::reinterpret_borrow<py::dict>(transcript);
  Map marks;
  try {
    // Only this one value is converted, because the whole transcript may already have failed. A
    // transcript with a stray integer key, for example, can still have a readable verdict.
    if (d.contains("final_verdict")) marks.set("final_verdict", from_py(d["final_verdict"]));
  } catch (const platform::Error& e) {
    // Fatal errors are passed on; after any other conversion error the transcript stays unmarked.
    if (e.is_fatal()) throw;
    return;
  }
  q::WrittenKeys written;
  q::mark_floor_unchecked(marks, &written);
  write_back(d, marks, written);
}

// The work is done on converted values and copied back by key: convert both arguments, let the
// core change the record and note the keys it wrote, then write just those keys into the host's
// dict. Input that doesn't convert, or isn't a map, gets a warning and an attempt at marking
// instead.
void apply_floor(py::handle transcript, py::handle enabled_models) {
  Value record, models;
  try {
    record = from_py(transcript);
    // Both conversions share the try block, so unreadable enabled_models also leads to an
    // unchecked mark, even when the transcript itself was fine.
    models = from_py(enabled_models);
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    floor_failed(e.what());
    mark_unchecked(transcript);
    return;
  }
  if (!record.is_map()) {
    // The text copies Python's own wording for a missing attribute: a list gives "'list' object
    // has no attribute 'get'".
    floor_failed(std::string("'") + Py_TYPE(transcript.ptr())->tp_name + "' object has no attribute 'get'");
    mark_unchecked(transcript);
    return;
  }
  // It is declared outside the try block so that the handler can still see which keys were written
  // before a failure.
  q::WrittenKeys written;
  py::dict target = py::reinterpret_borrow<py::dict>(transcript);
  try {
    // The core changes record and fills written without the GIL; the host's dict isn't touched
    // until the lock is held again.
    gil::without([&] { q::apply_quorum_floor(record.as_map(), models, &written); });
  } catch (...) {
    // Whatever was written before the exception is copied back first, then the same exception
    // continues.
    write_back(target, record.as_map(), written);
    throw;
  }
  write_back(target, record.as_map(), written);
}

void bind_quorum_floor(py::module_& m) {
  m.attr("QUORUM_MIN_RESPONDENTS") = q::QUORUM_MIN_RESPONDENTS;
  m.attr("QUORUM_MIN_VENDORS") = q::QUORUM_MIN_VENDORS;
  m.attr("QUORUM_FLOOR_LABEL") = text_py(q::QUORUM_FLOOR_LABEL);
  m.attr("QUORUM_FAILED_PREFIX") = text_py(q::QUORUM_FAILED_PREFIX);
  m.def(
      "_quorum_is_error_response", [](py::object response) { return q::quorum_is_error_response(from_py(response)); },
      py::arg("response"),
      "_quorum_is_error_response(response)\n--\n\n"
      "True exactly when the reply is an error sentinel.");
  m.def(
      "_compute_quorum",
      [](py::object round1_responses, py::object enabled_models, py::object require_stance) {
        const Value responses = from_py(round1_responses);
        const Value models = from_py(enabled_models);
        const bool stance = PyObject_IsTrue(require_stance.ptr()) == 1;
        return to_py(Value(q::compute_quorum(responses, models, stance)));
      },
      py::arg("round1_responses"), py::arg("enabled_models"), py::arg("require_stance") = false,
      "_compute_quorum(round1_responses, enabled_models, require_stance=False)\n--\n\n"
      "The quorum record for one reply per seat.");
  m.def(
      "_quorum_satisfied",
      [](py::object active_ids, py::object configs, py::object floor) {
        // The ids may be any iterable, while floor is handed on as a converted value, so its type
        // is not checked here.
        return q::quorum_satisfied(seat_collection(active_ids), from_py(configs), from_py(floor));
      },
      py::arg("active_ids"), py::arg("configs"), py::arg("floor"),
      "_quorum_satisfied(active_ids, configs, floor)\n--\n\n"
      "True when the seats reach `floor` respondents from at least two vendors.");
  m.def(
      "_apply_quorum_floor",
      [](py::object transcript, py::object enabled_models) { apply_floor(transcript, enabled_models); },
      py::arg("transcript"), py::arg("enabled_models"),
      "_apply_quorum_floor(transcript, enabled_models)\n--\n\n"
      "Stamps the quorum record on the transcript, retrying missing verdicts once; never raises.");
  m.def(
      "_fire_quorum_loss_alerts",
      [](py::object transcript, py::object quorum) {
        const Value record = from_py(transcript);
        // A transcript that isn't a map is refused before any alert goes out, with an error naming
        // the missing "get".
        if (!record.is_map()) platform::throw_no_attribute(record, "get");
        const Value floor_record = from_py(quorum);
        // The alerts run without the GIL on a const record, and nothing is written back to the
        // caller's transcript.
        gil::without([&] { q::fire_quorum_loss_alerts(record.as_map(), floor_record); });
      },
      py::arg("transcript"), py::arg("quorum"),
      "_fire_quorum_loss_alerts(transcript, quorum)\n--\n\n"
      "Notifies the owner and files an incident: the quorum was lost.");
  m.def("_quorum_alerts_suppressed", [] { return q::quorum_alerts_suppressed(); },
        "_quorum_alerts_suppressed()\n--\n\n"
        "True while INTERNAL_PYTEST_GUARD is \"1\".");
}

}  // namespace

// The four groups add separate names to m and don't depend on one another's order.
void bind_quorum(py::module_& m) {
  bind_tags(m);
  bind_classification(m);
  bind_identity(m);
  bind_quorum_floor(m);
}

}  // namespace binding
