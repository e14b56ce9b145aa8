// The public deliberate, the engine body and the single-seat self-debate. A deliberation
// waits on seats for minutes, so the core runs without the GIL; every host call it makes
// takes the GIL for that call alone.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "host_docs.h"
#include "gil.h"
#include "deliberation/engine/records.h"
#include "deliberation/engine/single_seat.h"
#include "deliberation/engine/stages.h"

namespace binding {

namespace engine = deliberation::engine;
using platform::Value;

namespace {

// An entry taking the fourteen request arguments and two of its own: `finish` gets the
// request and those two.
template <class Finish>
auto request_entry(Finish finish) {
  // Pybind11 fills these parameters from the py::arg lists in bind_engine by position, not by C++
  // name. Since all sixteen are plain py::object, a swap between this list and a py::arg list
  // would still compile and would quietly send one argument into another's field. The closure
  // holds its own copy of `finish`, so it stays valid after request_entry returns.
  return [finish](py::object question, py::object context, py::object max_rounds, py::object mode,
                  py::object require_unanimous, py::object save_path, py::object allow_mcp, py::object scope,
                  py::object context_files, py::object no_path_access, py::object session_mode, py::object models,
                  py::object session_options, py::object exclude_seats, py::object extra1, py::object extra2) {
    // All fourteen conversions happen here, with the GIL held, because `finish` gives the GIL up
    // for the core call and from_py reads Python objects.
    engine::Request r;
    r.question = from_py(question);
    r.context = from_py(context);
    r.max_rounds = from_py(max_rounds);
    r.mode = from_py(mode);
    r.require_unanimous = from_py(require_unanimous);
    r.save_path = from_py(save_path);
    r.allow_mcp = from_py(allow_mcp);
    r.scope = from_py(scope);
    r.context_files = from_py(context_files);
    r.no_path_access = from_py(no_path_access);
    r.session_mode = from_py(session_mode);
    r.models = from_py(models);
    r.session_options = from_py(session_options);
    r.exclude_seats = from_py(exclude_seats);
    // The two extras go on unconverted because the entries treat them differently: deliberate
    // turns them into values with from_py, while _deliberate_impl wraps them with keep_object to
    // preserve their identity.
    return finish(std::move(r), std::move(extra1), std::move(extra2));
  };
}

// The transcript as the host sees it: `models_requested` is the very list `models` is,
// until a backfill gave it a list of its own.
py::object hand_over(const Value& result, const engine::Outcome& outcome) {
  // Needs the GIL, so both callers reach it only after gil::without has returned.
  py::object out = to_py(result);
  // With the flag unset, or a result that is not a dict, the plain conversion is already the
  // answer.
  if (!outcome.models_are_one_list || !PyDict_Check(out.ptr())) return out;
  py::dict d = py::reinterpret_borrow<py::dict>(out);
  // All three keys are looked up first because reading a missing key through d[...] would raise
  // KeyError, and a result without them should pass through as it is.
  if (!d.contains("models") || !d.contains("models_requested") || !d.contains("schema_version")) return out;
  py::object schema = d["schema_version"], models = d["models"], requested = d["models_requested"];
  // The lists are joined only under the known schema version and only while their contents agree.
  // If `models` is [a, c] and `models_requested` is [a, b], each keeps its own list.
  if (!schema.equal(py::str(engine::TRANSCRIPT_SCHEMA_VERSION)) || !models.equal(requested)) return out;
  // Equal content is not identity: two lists that both read [a, b] would drift apart when the host
  // appends to one. After this store both keys refer to a single list object, so a change through
  // either key shows in both.
  d["models_requested"] = models;
  return out;
}

// Records the host handed in whose identity the host may rely on stay its own objects.
Value keep_object(py::object obj) { return obj.is_none() ? Value() : Value(wrap(obj)); }

}  // namespace

void bind_engine(py::module_& m) {
  // The defaults given here are what the host gets when it leaves an argument out.
  // _deliberate_impl repeats them in its own list and again in its signature text, so a changed
  // default has to be changed in each place.
  m.def(
      "deliberate",
      request_entry([](engine::Request r, py::object media_files, py::object media_controls) {
        // Converted before the GIL is released, since the lambda below hands both to the core by
        // reference and must find finished values.
        Value files = from_py(media_files), controls = from_py(media_controls);
        // The core fills this through the pointer while the GIL is out, and hand_over reads it
        // afterwards, so it has to live outside the lambda.
        engine::Outcome outcome;
        Value result = gil::without([&] { return engine::deliberate(std::move(r), files, controls, &outcome); });
        return hand_over(result, outcome);
      }),
      py::arg("question"), py::arg("context") = "", py::arg("max_rounds") = 3, py::arg("mode") = "dialogue",
      py::arg("require_unanimous") = true, py::arg("save_path") = py::none(), py::arg("allow_mcp") = false,
      py::arg("scope") = "", py::arg("context_files") = py::none(), py::arg("no_path_access") = false,
      py::arg("session_mode") = py::none(), py::arg("models") = py::none(), py::arg("session_options") = py::none(),
      py::arg("exclude_seats") = py::none(), py::arg("media_files") = py::none(), py::arg("media_controls") = false,
      host_docs::deliberate);
  m.def(
      "_deliberate_impl",
      request_entry([](engine::Request r, py::object media, py::object media_mod) {
        // Both are wrapped, not converted, so a host object passed in remains that object; None
        // becomes an empty Value.
        r.media = keep_object(media);
        r.media_mod = keep_object(media_mod);
        engine::Outcome outcome;
        Value result = gil::without([&] { return engine::deliberate_impl(std::move(r), &outcome); });
        return hand_over(result, outcome);
      }),
      py::arg("question"), py::arg("context") = "", py::arg("max_rounds") = 3,
      py::arg("mode") = "dialogue", py::arg("require_unanimous") = true, py::arg("save_path") = py::none(),
      py::arg("allow_mcp") = false, py::arg("scope") = "", py::arg("context_files") = py::none(),
      py::arg("no_path_access") = false, py::arg("session_mode") = py::none(), py::arg("models") = py::none(),
      py::arg("session_options") = py::none(), py::arg("exclude_seats") = py::none(),
      py::arg("_media") = py::none(), py::arg("_media_mod") = py::none(),
      "_deliberate_impl(question, context='', max_rounds=3, mode='dialogue', require_unanimous=True, "
      "save_path=None, allow_mcp=False, scope='', context_files=None, no_path_access=False, session_mode=None, "
      "models=None, session_options=None, exclude_seats=None, _media=None, _media_mod=None)\n--\n\n"
      "The deliberation engine body.");
  m.def(
      "_single_model_deliberate",
      [](py::object question, py::object context, py::object model_id, py::object model_config,
         py::object /*max_rounds*/, py::object save_path, py::object context_file_evidence,
         py::object media_evidence, bool engine_named_path) {
        // The single-seat path has its own request type and converts its arguments itself instead
        // of going through request_entry.
        engine::SingleSeatRequest r;
        r.question = from_py(question);
        r.context = from_py(context);
        r.model_id = from_py(model_id);
        r.model_config = from_py(model_config);
        r.save_path = from_py(save_path);
        // The two evidence records keep their identity through keep_object, while the fields above
        // them are converted by from_py.
        r.context_file_evidence = keep_object(context_file_evidence);
        r.media_evidence = keep_object(media_evidence);
        r.engine_named_path = engine_named_path;
        // No Outcome is involved here, so the result goes straight through to_py and skips the
        // list joining done by hand_over.
        Value result = gil::without([&] { return engine::single_model_deliberate(r); });
        return to_py(result);
      },
      py::arg("question"), py::arg("context"), py::arg("model_id"), py::arg("model_config"),
      py::arg("max_rounds") = 3, py::arg("save_path") = py::none(), py::arg("context_file_evidence") = py::none(),
      py::arg("media_evidence") = py::none(), py::kw_only(), py::arg("_engine_named_path") = false,
      "_single_model_deliberate(question, context, model_id, model_config, max_rounds=3, save_path=None, "
      "context_file_evidence=None, media_evidence=None, *, _engine_named_path=False)\n--\n\n"
      "A panel of one argues for, against, then synthesises.");
  // Extra positional and keyword arguments are accepted and dropped, so a longer call still binds.
  // The tuple holds the same `seats` object that came in, next to a fresh empty dict on each call.
  m.def(
      "_attach_api_file_tools",
      [](py::object seats, py::args, py::kwargs) { return py::make_tuple(seats, py::dict()); }, py::arg("seats"),
      "_attach_api_file_tools(seats, *args, **kwargs)\n--\n\n"
      "Without the host's file tools: the seats unchanged and no usage.");
}

}  // namespace binding
