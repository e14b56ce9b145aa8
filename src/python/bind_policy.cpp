// Module names of the policy, scope, launcher, premium spend, backfill budget, tiebreak.
// Operations that read or append ledgers, wait for the ledger lock or call a seat release
// the GIL around the core call; host calls inside take it back themselves.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "gil.h"
#include "write_back.h"
#include "deliberation/policy/grok_ledger.h"
#include "deliberation/policy/late_bound.h"
#include "deliberation/policy/launcher.h"
#include "deliberation/policy/policy_file.h"
#include "deliberation/policy/premium.h"
#include "deliberation/policy/premium_gate.h"
#include "deliberation/policy/premium_ledger.h"
#include "deliberation/policy/scope.h"
#include "deliberation/policy/tallies.h"
#include "deliberation/policy/tiebreak.h"

namespace binding {

namespace policy = deliberation::policy;
using platform::Map;
using platform::Value;

namespace {

// Wrapping the string in a Value lets to_py do the conversion. The parameter is taken by value and
// moved on, so a temporary result from the core needs no second copy of its characters.
py::object text_py(std::string s) { return to_py(Value(std::move(s))); }

// A new dict of the seats the core kept, holding the caller's very configuration objects.
py::dict same_configs(const Map& kept, const py::object& source) {
  // A fresh dict is filled in the order of kept, so the caller's own dict is never edited. With
  // kept holding only "grok" and a source of two seats, the result is a one-entry dict.
  py::dict out;
  for (const auto& [model_id, _] : kept) {
    // Only the key comes from the core's map; the value is looked up in source, so the result
    // holds the same Python object the caller passed and not a converted one. The key must still
    // be in source, or Python's lookup error goes up to the caller.
    py::object key = to_py(Value(model_id));
    out[key] = source[key];
  }
  return out;
}

void bind_tables(py::module_& m) {
  // These attributes are built once, while the module is being bound, so Python sees the values as
  // they stood at that moment.
  m.attr("PREMIUM_MODEL_PRICING") = to_py(policy::premium_model_pricing());
  m.attr("_AUTONOMY_ENV_MARKERS") = text_tuple(policy::AUTONOMY_ENV_MARKERS);
  m.attr("_PREMIUM_APPROVAL_ENV") = policy::PREMIUM_APPROVAL_ENV;
  m.attr("_TRUTHY") = to_py(policy::truthy_texts());
}

void bind_policy_and_scope(py::module_& m) {
  // The two lambdas split the work: the inner one runs the core call without the GIL, and to_py
  // runs after gil::without has returned, because building Python objects needs the GIL.
  m.def("_load_policy", [] { return to_py(gil::without([] { return policy::load_policy(); })); },
        "_load_policy()\n--\n\n"
        "The deliberation policy file's document, or {} when there is none or it does not load.");
  m.def("_classify_scope",
        [](py::object question, py::object context, py::object p) {
          // The three arguments are turned into plain values first, and the call keeps the GIL
          // throughout, since it isn't wrapped in gil::without.
          return text_py(policy::classify_scope(from_py(question), from_py(context), from_py(p)));
        },
        py::arg("question"), py::arg("context"), py::arg("policy"),
        "_classify_scope(question, context, policy)\n--\n\n"
        "The run's scope: \"strategic\", \"social\" or \"operational\" (explicit markers, "
        "then the policy's keywords).");
  m.def("_filter_models_for_policy",
        [](py::object enabled_models, py::object scope, py::object p) {
          // The filter sees converted values, so the configurations inside kept are not the
          // caller's objects. Only the keys of kept are used afterwards, to pick the originals out
          // of enabled_models.
          Map kept = policy::filter_models_for_policy(from_py(enabled_models), from_py(scope), from_py(p));
          return same_configs(kept, enabled_models);
        },
        py::arg("enabled_models"), py::arg("scope"), py::arg("policy"),
        "_filter_models_for_policy(enabled_models, scope, policy)\n--\n\n"
        "The seats that may sit in this scope, with their very configurations.");
}

// None of these four functions gives up the GIL, and apart from _env_truthy none takes an
// argument.
void bind_launcher(py::module_& m) {
  m.def("_detect_launcher", [] { return text_py(policy::detect_launcher()); },
        "_detect_launcher()\n--\n\n"
        "The launching agent's name, from the environment alone.");
  m.def("_env_truthy", [](py::object name) { return policy::env_truthy(from_py(name)); }, py::arg("name"),
        "_env_truthy(name)\n--\n\n"
        "True when the environment variable holds one of the truthy texts.");
  m.def("_is_autonomous_launcher", [] { return policy::is_autonomous_launcher(); },
        "_is_autonomous_launcher()\n--\n\n"
        "True when an autonomy marker says no person is watching this run.");
  m.def("_premium_autonomous_approved", [] { return policy::premium_autonomous_approved(); },
        "_premium_autonomous_approved()\n--\n\n"
        "True when premium seats are approved for autonomous runs.");
}

// Two shapes recur here. Plain questions about a seat convert their arguments inline and hold the
// GIL; calls that go through gil::without first convert into named values, so that no Python
// object is touched while the GIL is released.
void bind_premium(py::module_& m) {
  m.def("_is_premium_model", [](py::object config) { return policy::is_premium_model(from_py(config)); },
        py::arg("config"),
        "_is_premium_model(config)\n--\n\n"
        "True when the seat is a premium model.");
  m.def("_premium_requires_approval",
        [](py::object config) { return policy::premium_requires_approval(from_py(config)); }, py::arg("config"),
        "_premium_requires_approval(config)\n--\n\n"
        "True when the premium seat needs approval under an autonomous launcher.");
  m.def("_premium_pricing_for", [](py::object config) { return to_py(policy::premium_pricing_for(from_py(config))); },
        py::arg("config"),
        "_premium_pricing_for(config)\n--\n\n"
        "The seat's (input, output) price in US dollars per million tokens.");
  m.def("_estimate_premium_cost_usd",
        [](py::object config, py::object input_tokens, py::object output_tokens) {
          return policy::estimate_premium_cost_usd(from_py(config), from_py(input_tokens), from_py(output_tokens));
        },
        py::arg("config"), py::arg("input_tokens"), py::arg("output_tokens"),
        "_estimate_premium_cost_usd(config, input_tokens, output_tokens)\n--\n\n"
        "The estimated cost of one call of the seat, in US dollars.");
  // When now is left out it arrives as None and is handed on converted, so the core, not this
  // binding, settles what reference time that means.
  m.def("_plan_free_active",
        [](py::object config, py::object now) { return policy::plan_free_active(from_py(config), from_py(now)); },
        py::arg("config"), py::arg("now") = py::none(),
        "_plan_free_active(config, now=None)\n--\n\n"
        "True while the seat's free plan is in force at the reference time.");
  m.def("_record_premium_spend",
        [](py::object model_id, py::object config, py::object scope, py::object launcher, py::object in_tokens,
           py::object out_tokens, py::object now) {
          // All seven conversions must finish before the GIL is released below, because from_py
          // reads Python objects. A failed conversion therefore raises before anything is appended
          // to the ledger.
          Value id = from_py(model_id), cfg = from_py(config), sc = from_py(scope), la = from_py(launcher);
          Value in = from_py(in_tokens), out = from_py(out_tokens), n = from_py(now);
          // The lambda can capture the locals by reference because gil::without hands back its
          // result before this function returns. The entry is made into a Python object only after
          // that, with the GIL held again.
          return to_py(Value(gil::without([&] { return policy::record_premium_spend(id, cfg, sc, la, in, out, n); })));
        },
        py::arg("model_id"), py::arg("config"), py::arg("scope"), py::arg("launcher"), py::arg("est_input_tokens"),
        py::arg("est_output_tokens"), py::arg("now") = py::none(),
        "_record_premium_spend(model_id, config, scope, launcher, est_input_tokens, est_output_tokens, "
        "now=None)\n--\n\n"
        "Appends one premium spend entry and returns it.");
  m.def("_read_premium_month_to_date",
        [](py::object model_id, py::object now) {
          Value id = from_py(model_id), n = from_py(now);
          // The result needs no to_py: it is returned as it is, and pybind11 converts it once the
          // lambda has ended and the GIL is back.
          return gil::without([&] { return policy::read_premium_month_to_date(id, n); });
        },
        py::arg("model_id"), py::arg("now") = py::none(),
        "_read_premium_month_to_date(model_id, now=None)\n--\n\n"
        "The seat's counted premium spend this month, in USD.");
  m.def("_log_premium_spend_from_timing",
        [](py::object enabled_models, py::object timing, py::object scope, py::object launcher) {
          Value e = from_py(enabled_models), t = from_py(timing), s = from_py(scope), l = from_py(launcher);
          gil::without([&] { policy::log_premium_spend_from_timing(e, t, s, l); });
        },
        py::arg("enabled_models"), py::arg("timing"), py::arg("scope"), py::arg("launcher"),
        "_log_premium_spend_from_timing(enabled_models, timing, scope, launcher)\n--\n\n"
        "Records the premium spend of a finished run from its seat timings.");
  m.def("_apply_premium_cost_gate",
        [](py::object enabled_models, py::object scope, py::object launcher, py::object now) {
          Value e = from_py(enabled_models), s = from_py(scope), l = from_py(launcher), n = from_py(now);
          // The gate returns both halves in one result: the seats that stay, and the records of
          // those it kept out. Both are plain core values, so they can be built without the GIL.
          auto [kept, dropped] = gil::without([&] { return policy::apply_premium_cost_gate(e, s, l, n); });
          // The two halves go back differently. Kept seats are mapped to the caller's own
          // configuration objects, while the dropped records were made by the core, have no
          // original on the Python side, and are moved into a new value.
          return py::make_tuple(same_configs(kept, enabled_models), to_py(Value(std::move(dropped))));
        },
        py::arg("enabled_models"), py::arg("scope"), py::arg("launcher"), py::arg("now") = py::none(),
        "_apply_premium_cost_gate(enabled_models, scope, launcher, now=None)\n--\n\n"
        "(kept, dropped): premium seats over budget or lacking approval are kept out.");
  m.def("_premium_models_dropped_out_of_scope",
        [](py::object pre, py::object post, py::object scope) {
          // The seat sets from before and after the filter are both needed, since a removed seat
          // shows only as a difference between them.
          return to_py(Value(policy::premium_models_dropped_out_of_scope(from_py(pre), from_py(post), from_py(scope))));
        },
        py::arg("pre_filter_models"), py::arg("post_filter_models"), py::arg("scope"),
        "_premium_models_dropped_out_of_scope(pre_filter_models, post_filter_models, scope)\n--\n\n"
        "One \"out_of_scope\" record per premium seat the scope gate removed.");
}

void bind_grok_ledger(py::module_& m) {
  m.def("_log_grok_usage",
        [](py::object record) {
          Value r = from_py(record);
          gil::without([&] { policy::log_grok_usage(r); });
        },
        py::arg("record"),
        "_log_grok_usage(record)\n--\n\n"
        "Appends one line to the Grok usage ledger (fail-soft).");
  m.def("_backfill_spend_snapshot", [] { return to_py(gil::without([] { return policy::backfill_spend_snapshot(); })); },
        "_backfill_spend_snapshot()\n--\n\n"
        "(day, cap, used, blocked) of the host spend guard for today in New York.");
  m.def("_entry_day", [](py::object record) { return text_py(policy::entry_day(from_py(record))); },
        py::arg("record"),
        "_entry_day(record)\n--\n\n"
        "The New York calendar date of one ledger record (YYYY-MM-DD).");
  m.def("_reserve_backfill_calls",
        [](py::object seats) {
          // The seats are converted first because the reservation runs without the GIL. Waiting
          // for the ledger lock with the GIL held would stall other Python threads, and could
          // block for good if the lock's holder needed the GIL for a host call.
          Value s = from_py(seats);
          return gil::without([&] { return policy::reserve_backfill_calls(s); });
        },
        py::arg("seats"),
        "_reserve_backfill_calls(seats)\n--\n\n"
        "Reserves paid backfill calls under today's cap; False when they do not fit.");
}

void bind_tiebreak(py::module_& m) {
  m.def("_grok_in_panel", [](py::object enabled_models) { return policy::grok_in_panel(from_py(enabled_models)); },
        py::arg("enabled_models"),
        "_grok_in_panel(enabled_models)\n--\n\n"
        "True when the tiebreaker seat grok already sits on the panel.");
  // This tally and the next share count_votes and differ only in the text they pass. For a panel
  // that voted agree, agree, disagree, this one gives 2 and the next gives 1.
  m.def("_tally_agree", [](py::object verdicts) { return policy::count_votes(from_py(verdicts), "agree"); },
        py::arg("verdicts"),
        "_tally_agree(verdicts)\n--\n\n"
        "How many of the final votes are \"agree\".");
  m.def("_tally_disagree", [](py::object verdicts) { return policy::count_votes(from_py(verdicts), "disagree"); },
        py::arg("verdicts"),
        "_tally_disagree(verdicts)\n--\n\n"
        "How many of the final votes are \"disagree\".");
  m.def("_split_lines", [](py::object final_verdicts) { return text_py(policy::split_lines(from_py(final_verdicts))); },
        py::arg("final_verdicts"),
        "_split_lines(final_verdicts)\n--\n\n"
        "The lines that show the tiebreaker how the panel voted.");
  // The two dict parameters are changed in place, so pybind11 refuses anything but a dict there
  // before the body runs; the others accept any object. The core works on converted values without
  // the GIL, and write_back then carries its changes into the caller's dicts.
  m.def("_maybe_grok_tiebreak",
        [](py::dict transcript, py::object question, py::object context, py::object scope, py::dict final_verdicts,
           py::object enabled_models, py::object tiebreaker_policy) {
          // Only the keys the tiebreak reads cross over: the transcript's texts stay put.
          Map t;
          // A key missing from the transcript is left out of t as well, not set to None, so
          // absence stays visible to the core and write_back adds nothing for it by itself.
          for (const char* key : {"final_verdict", "api_file_tool_usage"})
            if (transcript.contains(key)) t.set(key, from_py(transcript[key]));
          // This snapshot has to be taken before the core call, which may change t; write_back
          // compares against it to find what changed.
          const Map read = t;
          Value fv = from_py(final_verdicts);
          // The signature already guarantees a dict, so this catches one that did not convert to a
          // map, as when its keys aren't text. It raises before the tiebreak runs, leaving both
          // dicts untouched.
          if (!fv.is_map()) throw platform::Error(platform::ErrorKind::TypeError, "final_verdicts needs text keys");
          // The map is moved out of fv, which must not be read after this point.
          Map votes = std::move(fv.as_map());
          Value q = from_py(question), c = from_py(context), s = from_py(scope);
          Value e = from_py(enabled_models), p = from_py(tiebreaker_policy);
          // It touches Python dicts, so it may run only with the GIL held. Both calls below come
          // after gil::without has ended, by return or by exception.
          auto write_back = [&] {
            // In the order the tiebreak wrote them, so new keys land as it added them.
            // Only what changed goes back, so untouched host objects keep their identity.
            for (const auto& [key, v] : t) {
              const Value* before = read.find(key);
              // A key the tiebreak added has no earlier value and so is always written; one with
              // an equal value is skipped.
              if (before && *before == v) continue;
              // This is null when the key is new or its earlier value was not a map; every entry
              // then counts as changed.
              const Map* was = before && before->is_map() ? &before->as_map() : nullptr;
              const EntryChanged changed_entry = [was](const std::string& name, const Value& entry) {
                const Value* prior = was ? was->find(name) : nullptr;
                // An entry counts as changed when it is new or differs. From {a: 1, b: 2} to {a:
                // 1, b: 3, c: 4}, the answer is true for b and c and false for a.
                return !prior || !(*prior == entry);
              };
              // Only api_file_tool_usage is judged entry by entry; any other key goes with an
              // empty test.
              write_back_key(transcript, key, v, key == "api_file_tool_usage" ? changed_entry : nullptr);
            }
            // Of the votes only the grok entry is carried back, so the other seats' entries in the
            // host's dict remain the caller's own objects.
            if (const Value* grok = votes.find("grok")) final_verdicts["grok"] = to_py(*grok);
          };
          try {
            gil::without([&] { policy::maybe_grok_tiebreak(t, q, c, s, votes, e, p); });
          } catch (...) {
            // Changes made before a failure still reach the transcript, and the bare throw then
            // passes the same exception on.
            write_back();
            throw;
          }
          write_back();
        },
        py::arg("transcript"), py::arg("question"), py::arg("context"), py::arg("scope"), py::arg("final_verdicts"),
        py::arg("enabled_models"), py::arg("tiebreaker_policy"),
        "_maybe_grok_tiebreak(transcript, question, context, scope, final_verdicts, enabled_models, "
        "tiebreaker_policy)\n--\n\n"
        "Puts a split left after the last round to the grok seat when the policy asks for it.");
}

}  // namespace

// This is the one function here outside the unnamed namespace. Each helper only adds names to m,
// and none reads what another has bound.
void bind_policy(py::module_& m) {
  bind_tables(m);
  bind_policy_and_scope(m);
  bind_launcher(m);
  bind_premium(m);
  bind_grok_ledger(m);
  bind_tiebreak(m);
}

}  // namespace binding
