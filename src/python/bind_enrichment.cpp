// Module names of the tool requests, live project context, binding decisions, anchors.
#include <pybind11/pybind11.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bindings.h"
#include "gil.h"
#include "deliberation/enrichment/binding_anchors.h"
#include "deliberation/enrichment/decisions_block.h"
#include "deliberation/enrichment/live_context.h"
#include "deliberation/enrichment/memo_reader.h"
#include "deliberation/enrichment/memo_selection.h"
#include "deliberation/enrichment/portfolio_anchors.h"
#include "deliberation/enrichment/results_block.h"
#include "deliberation/enrichment/round_tools.h"
#include "deliberation/enrichment/tool_execution.h"
#include "deliberation/enrichment/tool_grammar.h"
#include "deliberation/enrichment/tool_settings.h"
#include "platform/text/text.h"

namespace binding {

namespace enrichment = deliberation::enrichment;
namespace text = platform::text;
using platform::Value;

namespace {

// Reads an integer argument or raises a TypeError that names it. A bool passes too, as Python
// treats bool as a kind of int. Floats, strings and None are refused, and so is a number for which
// is_small_int is false.
int64_t int_arg(py::handle obj, const char* what) {
  Value v = from_py(obj);
  if (v.is_small_int() || v.is_bool()) return v.as_int();
  // For `max_memories` the message starts "max_memories must be an integer, not" and ends with the
  // type name of the value given.
  throw platform::Error(platform::ErrorKind::TypeError,
                        std::string(what) + " must be an integer, not " + v.type_name());
}

// Goes through a list because py::set builds itself from an iterable. The sorted order of the
// std::set is lost, so callers must not rely on any order.
py::set plain_set(const std::set<std::string>& items) { return py::set(text_list(items)); }

// Keeps the order of the vector, with each memo in the form its own to_value gives. It creates
// Python objects and so must run with the GIL held.
py::list memo_list(const std::vector<enrichment::FeedbackMemo>& memos) {
  py::list out;
  for (const auto& m : memos) out.append(to_py(m.to_value()));
  return out;
}

// A memo as the block takes it apart: three items, the description and body texts.
enrichment::FeedbackMemo memo_of(const Value& v) {
  // The messages follow Python's own wording for a failed three-way unpacking. Two items give "not
  // enough values to unpack (expected 3, got 2)" and four give "too many values to unpack
  // (expected 3)".
  if (!v.is_sequence() || v.as_array().size() != 3) {
    // A value that is no sequence counts as zero items, so it ends in the "got 0" message instead
    // of a separate error.
    size_t n = v.is_sequence() ? v.as_array().size() : 0;
    platform::throw_value_error(n > 3 ? "too many values to unpack (expected 3)"
                                      : "not enough values to unpack (expected 3, got " + std::to_string(n) + ")");
  }
  const Value::Array& parts = v.as_array();
  // Starts at 1 because item 0 goes through str_of, which makes text of it, while the description
  // and body must already be strings. Falsy items such as None pass here and become empty text
  // below.
  for (size_t i = 1; i < 3; ++i)
    if (parts[i].truthy() && !parts[i].is_str())
      platform::throw_type_error(std::string("expected str instance, ") + parts[i].type_name() + " found");
  // as_str is reached only for truthy items, and the loop above has shown those to be strings.
  return {text::str_of(parts[0]), parts[1].truthy() ? parts[1].as_str() : "", parts[2].truthy() ? parts[2].as_str() : ""};
}

// These attributes are Python copies made once at binding time. Assigning a new value to one of
// them in the host leaves the C++ constants, which the core is built with, as they were.
void bind_tool_settings(py::module_& m) {
  m.attr("DELIBERATION_TOOL_WHITELIST") = py::frozenset(text_list(enrichment::TOOL_WHITELIST));
  m.attr("DELIBERATION_MAX_TOOLS_PER_MODEL_PER_ROUND") = enrichment::MAX_TOOLS_PER_MODEL_PER_ROUND;
  m.attr("DELIBERATION_TOOL_TIMEOUT_SECONDS") = enrichment::TOOL_TIMEOUT_SECONDS;
  // Pattern and flags come from the same pair of constants and belong together: a pattern compiled
  // with other flags could match different text.
  m.attr("_TOOL_REQUEST_RE") = python_pattern(enrichment::TOOL_REQUEST_PATTERN, enrichment::TOOL_REQUEST_FLAGS);
  m.attr("_TOOL_ARG_RE") = python_pattern(enrichment::TOOL_ARG_PATTERN, enrichment::TOOL_ARG_FLAGS);
}

void bind_tools(py::module_& m) {
  // The argument is copied into a std::string first, so the parser works on memory that Python
  // does not own and can run without the GIL.
  m.def(
      "_parse_tool_requests",
      [](py::object response_text) {
        std::string reply = str_arg(response_text, "response_text");
        std::vector<enrichment::ToolRequest> found;
        {
          // The inner block bounds the release: its closing brace takes the GIL back before the
          // Python list below is built. `found` is declared outside so that it survives the block.
          gil::Release release;
          found = enrichment::parse_tool_requests(reply);
        }
        py::list out;
        for (const auto& r : found) out.append(to_py(r.to_value()));
        return out;
      },
      py::arg("response_text"),
      "_parse_tool_requests(response_text)\n--\n\n"
      "Every [TOOL: name key=value ...] request of a reply, in order.");
  // Conversion in, core call without the GIL, conversion out: the order matters because both
  // conversions touch Python objects, while the tool may run until its deadline and would
  // otherwise hold up the host's other threads.
  m.def(
      "_execute_deliberation_tool",
      [](py::object tool_name, py::object args) {
        Value name = from_py(tool_name);
        Value named = from_py(args);
        Value outcome = gil::without([&] { return enrichment::execute_deliberation_tool(name, named); });
        return to_py(outcome);
      },
      py::arg("tool_name"), py::arg("args"),
      "_execute_deliberation_tool(tool_name, args)\n--\n\n"
      "Runs one whitelisted tool of ai.server under the tool deadline.");
  m.def(
      "_process_tool_requests_for_round",
      [](py::object round_responses) {
        Value responses = from_py(round_responses);
        // Checked before the GIL is released and before as_map is used. A wrong argument fails as
        // a missing `items` attribute, the error Python code would raise on calling items() on it.
        if (!responses.is_map()) platform::throw_no_attribute(responses, "items");
        platform::Map results =
            gil::without([&] { return enrichment::process_tool_requests_for_round(responses.as_map()); });
        return to_py(Value(std::move(results)));
      },
      py::arg("round_responses"),
      "_process_tool_requests_for_round(round_responses)\n--\n\n"
      "Runs the tool requests of one round's replies, at most the limit per seat.");
  // This one only builds text from results already at hand, and it keeps the GIL throughout.
  m.def(
      "_format_tool_results_for_context",
      [](py::object tool_results) {
        Value results = from_py(tool_results);
        return to_py(Value(enrichment::format_tool_results_for_context(results)));
      },
      py::arg("tool_results"),
      "_format_tool_results_for_context(tool_results)\n--\n\n"
      "The tool results block of the next round's prompts.");
}

void bind_live_context(py::module_& m) {
  m.def(
      "_gather_tool_context", [] { return to_py(Value(gil::without(enrichment::gather_tool_context))); },
      "_gather_tool_context()\n--\n\n"
      "A short digest of the live project state: ledger, governance folder, enabled seats, git.");
}

void bind_binding_memory(py::module_& m) {
  m.def(
      "_load_portfolio_anchors",
      [] {
        // One core call yields both sets, so the pair comes from the same load. They become Python
        // objects only after the GIL is back.
        enrichment::AnchorSets sets = gil::without(enrichment::load_portfolio_anchors);
        return py::make_tuple(to_py(sets.venture_shared), to_py(sets.decision_shared));
      },
      "_load_portfolio_anchors()\n--\n\n"
      "The (venture, decision) anchor sets, cached under the anchor files' modification times.");
  m.def(
      "_binding_memory_enabled", [] { return gil::without(enrichment::binding_memory_enabled); },
      "_binding_memory_enabled()\n--\n\n"
      "True when the private anchors file is a regular file.");
  m.def(
      "_extract_binding_anchors",
      [](py::object question, py::object context) {
        Value q = from_py(question);
        Value c = from_py(context);
        // The core's set is complete and the GIL is held again before plain_set starts, because an
        // argument is evaluated in full before the call that takes it.
        return plain_set(gil::without([&] { return enrichment::extract_binding_anchors(q, c); }));
      },
      py::arg("question"), py::arg("context"),
      "_extract_binding_anchors(question, context)\n--\n\n"
      "The known anchors named in the question and its context.");
  m.def(
      "_load_one_feedback_memo",
      [](py::object fp, py::object max_body_chars) {
        // The path is turned into text and the bound checked before the core call, so a bad
        // `max_body_chars` raises before the memo file is opened.
        std::string path = text::str_of(from_py(fp));
        int64_t bound = int_arg(max_body_chars, "max_body_chars");
        std::optional<enrichment::FeedbackMemo> memo =
            gil::without([&] { return enrichment::load_one_feedback_memo(path, bound); });
        // An empty optional means there is no memo to give, and it reaches the host as None, not
        // as an exception.
        return memo ? to_py(memo->to_value()) : py::none();
      },
      py::arg("fp"), py::arg("max_body_chars") = enrichment::MEMO_BODY_CHARS,
      "_load_one_feedback_memo(fp, max_body_chars=800)\n--\n\n"
      "(slug, description, short_body) of one feedback memo file, or None.");
  m.def(
      "_load_binding_feedback_memories",
      [](py::object question, py::object context, py::object memory_dir, py::object max_memories,
         py::object max_body_chars) {
        Value q = from_py(question);
        Value c = from_py(context);
        // Left empty when `memory_dir` is None, so the core can tell "no folder given" from a
        // folder named by an empty string.
        std::optional<std::string> folder;
        if (!memory_dir.is_none()) folder = text::str_of(from_py(memory_dir));
        int64_t limit = int_arg(max_memories, "max_memories");
        int64_t bound = int_arg(max_body_chars, "max_body_chars");
        // memo_list runs after gil::without has returned its vector, so the list is built with the
        // GIL held.
        return memo_list(gil::without(
            [&] { return enrichment::load_binding_feedback_memories(q, c, folder, limit, bound); }));
      },
      py::arg("question"), py::arg("context"), py::arg("memory_dir") = py::none(),
      py::arg("max_memories") = enrichment::MAX_BINDING_MEMORIES, py::arg("max_body_chars") = enrichment::MEMO_BODY_CHARS,
      "_load_binding_feedback_memories(question, context, memory_dir=None, max_memories=8, max_body_chars=800)\n--\n\n"
      "The feedback memos whose file name or description names an anchor of the question.");
  m.def(
      "_build_binding_decisions_block",
      [](py::object memories) {
        Value list = from_py(memories);
        std::vector<enrichment::FeedbackMemo> memos;
        // Any falsy argument, such as None or an empty list, counts as no memos, and the block is
        // built from an empty vector. Only a truthy value that is not a sequence raises the
        // "object is not iterable" TypeError.
        if (list.truthy()) {
          if (!list.is_sequence()) platform::throw_type_error(std::string("'") + list.type_name() + "' object is not iterable");
          // Each item passes through memo_of, so the first malformed one raises and no block is
          // built from the items before it.
          for (const Value& v : list.as_array()) memos.push_back(memo_of(v));
        }
        return to_py(Value(enrichment::build_binding_decisions_block(memos)));
      },
      py::arg("memories"),
      "_build_binding_decisions_block(memories)\n--\n\n"
      "The binding founder decisions block for the chosen memos.");
}

}  // namespace

// The four groups only add names to the module and none reads a name set by another, so their
// order is free.
void bind_enrichment(py::module_& m) {
  bind_tool_settings(m);
  bind_tools(m);
  bind_live_context(m);
  bind_binding_memory(m);
}

}  // namespace binding
