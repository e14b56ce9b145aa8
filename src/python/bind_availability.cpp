// Unavailability detectors, hold times, the availability cache, candidate and route
// holds, the route key and the status report. Operations that touch the cache file wait
// for the availability lock, so they release the GIL around the core call.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "host_docs.h"
#include "gil.h"
#include "deliberation/availability/cache_store.h"
#include "deliberation/availability/candidate_holds.h"
#include "deliberation/availability/detectors.h"
#include "deliberation/availability/hold_time.h"
#include "deliberation/availability/route_holds.h"
#include "deliberation/availability/route_key.h"
#include "deliberation/availability/status_report.h"
#include "deliberation/core/sentinel.h"
#include "deliberation/quorum/vendor.h"
#include "platform/text/text.h"

namespace binding {

namespace av = deliberation::availability;
using platform::Value;

namespace {

// Tests whether a number is present, not its value, so 0.0 stays 0.0 and only an absent one
// becomes None.
py::object optional_float(const std::optional<double>& d) { return d ? py::object(py::float_(*d)) : py::none(); }

// Texts go back through the value conversion: a seat id or config text may carry lone
// surrogates, which pybind11's own std::string cast refuses.
py::object text_py(std::string s) { return to_py(Value(std::move(s))); }

// The caller's mutate(dict) under the lock: the GIL is taken for the callback alone, and
// the dict as the callback left it is what gets written.
void run_mutate(const py::object& mutate, av::AvailabilityCache& cache) {
  // Runs inside the gil::without of _update_availability_cache, so the GIL must be retaken before
  // a Python object is touched. Declared outside the try, it also covers the catch block.
  gil::Acquire held;
  try {
    // From here until the assignment below, cache is moved-from, so a caller that receives an
    // exception from this function must not use its content.
    py::object d = to_py(Value(std::move(cache)));
    // The return value is dropped: only edits made to d itself count, and a callback that builds
    // and returns a new dict changes nothing.
    mutate(d);
    Value changed = from_py(d);
    // d is still a dict, so anything but a map means its keys could not be turned into Map keys,
    // as with a tuple key. Testing here gives a message about the cache instead of as_map's
    // general one.
    if (!changed.is_map())
      throw platform::Error(platform::ErrorKind::TypeError, "the availability cache needs text keys");
    cache = std::move(changed.as_map());
  } catch (py::error_already_set& e) {
    // The caught exception holds Python references, so it is converted while the GIL is still
    // held, before the error unwinds through core code that runs without it.
    throw error_from_python(e);
  }
}

// These attributes are Python copies made when the module is set up: assigning to one from Python
// leaves the av constant as it was.
void bind_tables(py::module_& m) {
  m.attr("MODEL_UNAVAILABLE_TTL_SECONDS") = av::MODEL_UNAVAILABLE_TTL_SECONDS;
  m.attr("UNAVAILABLE_HOLD_TRANSIENT_SECONDS") = av::UNAVAILABLE_HOLD_TRANSIENT_SECONDS;
  m.attr("UNAVAILABLE_HOLD_QUOTA_MIN_SECONDS") = av::UNAVAILABLE_HOLD_QUOTA_MIN_SECONDS;
  m.attr("UNAVAILABLE_HOLD_MAX_SECONDS") = av::UNAVAILABLE_HOLD_MAX_SECONDS;

  // Patterns compiled through this helper ignore case, which a Python caller that uses the
  // attributes gets without passing a flag.
  auto compile_i = [](std::string_view p) { return python_pattern(p, platform::regex::IGNORECASE); };
  // Sized up front and filled by index, so the Python tuple keeps the order of the core table.
  // Each item is a pair of compiled pattern and seconds_per_unit.
  py::tuple retry(av::RETRY_AFTER_RES.size());
  for (size_t i = 0; i < av::RETRY_AFTER_RES.size(); ++i)
    retry[i] = py::make_tuple(compile_i(av::RETRY_AFTER_RES[i].pattern), av::RETRY_AFTER_RES[i].seconds_per_unit);
  m.attr("_RETRY_AFTER_RES") = retry;
  m.attr("_UNPARSED_WAIT_RE") = compile_i(av::UNPARSED_WAIT_PATTERN);
  m.attr("_ABSOLUTE_RESET_RE") = compile_i(av::ABSOLUTE_RESET_PATTERN);
  m.attr("_AUTH_FAILURE_RE") = compile_i(av::AUTH_FAILURE_PATTERN);
  m.attr("_TRANSPORT_FAILURE_RE") = compile_i(av::TRANSPORT_FAILURE_PATTERN);

  m.attr("_UNAVAILABLE_MARKERS") = text_tuple(av::UNAVAILABLE_MARKERS);
  m.attr("_QUOTA_WALL_MARKERS") = text_tuple(av::QUOTA_WALL_MARKERS);
  m.attr("_QUOTA_WALL_EXCLUSIONS") = text_tuple(av::QUOTA_WALL_EXCLUSIONS);
  // Compiled with no flag, unlike the patterns above, so the helper that ignores case must not be
  // used here.
  m.attr("_CLI_NO_USABLE_RESPONSE_RE") = python_pattern(av::CLI_NO_USABLE_RESPONSE_PATTERN, platform::regex::NOFLAG);
}

// These calls keep the GIL, since they judge the value they are given and do not wait for the
// availability lock. Arguments are taken as py::object and converted by from_py, so pybind11 does
// not reject a reply that is not a str. The head of each docstring, up to the "--" line, is the
// form CPython parses as a text signature; keep it in step with the py::arg names and defaults.
void bind_detectors(py::module_& m) {
  m.def("_vendor_for_model",
        [](py::object model_id, py::object model_config) {
          return text_py(deliberation::quorum::vendor_for_model(from_py(model_id), from_py(model_config)));
        },
        py::arg("model_id"), py::arg("model_config") = py::none(),
        "_vendor_for_model(model_id, model_config=None)\n--\n\n"
        "The seat's vendor, in lower case.");
  m.def("_is_local_cli_timeout", [](py::object out) { return av::is_local_cli_timeout(from_py(out)); },
        py::arg("out"),
        "_is_local_cli_timeout(out)\n--\n\n"
        "True for the gemini-family command line's own timeout texts.");
  m.def("_is_cli_no_usable_response", [](py::object out) { return av::is_cli_no_usable_response(from_py(out)); },
        py::arg("out"),
        "_is_cli_no_usable_response(out)\n--\n\n"
        "True for the draft-writing seats' no-usable-response text.");
  m.def("_is_unavailable_error", [](py::object out) { return av::is_unavailable_error(from_py(out)); },
        py::arg("out"),
        "_is_unavailable_error(out)\n--\n\n"
        "True when the reply says the candidate model is unavailable.");
  m.def("_is_quota_wall_error", [](py::object out) { return av::is_quota_wall_error(from_py(out)); },
        py::arg("out"),
        "_is_quota_wall_error(out)\n--\n\n"
        "True when the reply says the account hit a quota, usage or credit wall.");
}

void bind_hold_time(py::module_& m) {
  m.def("classify_unavailability", [](py::object out) { return text_py(av::classify_unavailability(from_py(out))); },
        py::arg("out"),
        "classify_unavailability(out)\n--\n\n"
        "The kind of failure: quota, auth, transport or unknown.");
  m.def("_parsed_provider_wait",
        [](py::object out) -> py::object {
          // The parser works on text, so message_text first takes it out of the reply; the
          // neighbouring functions hand over the whole value.
          auto wait = av::parsed_provider_wait(deliberation::core::message_text(from_py(out)));
          // Presence is what is tested, so a stated wait of 0 is returned as 0 and not as None.
          return wait ? py::object(py::int_(*wait)) : py::none();
        },
        py::arg("out"),
        "_parsed_provider_wait(out)\n--\n\n"
        "The wait the provider states, in whole seconds, or None.");
  m.def("unavailable_hold_seconds",
        [](py::object out) {
          av::HoldDecision d = av::unavailable_hold_seconds(from_py(out));
          // Only reason is moved from, so seconds is still valid whichever argument is evaluated
          // first.
          return py::make_tuple(d.seconds, text_py(std::move(d.reason)));
        },
        py::arg("out"),
        "unavailable_hold_seconds(out)\n--\n\n"
        "(seconds, reason): how long an unavailable reply holds its candidate.");
}

void bind_cache_store(py::module_& m) {
  m.def("_availability_cache_key",
        [](py::object model_id, py::object model) {
          // str_of makes both parts text before the key is built, so the id and the model need not
          // arrive as str.
          return text_py(
              av::availability_cache_key(platform::text::str_of(from_py(model_id)), platform::text::str_of(from_py(model))));
        },
        py::arg("model_id"), py::arg("model"),
        "_availability_cache_key(model_id, model)\n--\n\n"
        "The cache key of one candidate model of a seat.");
  m.def("_account_route_cache_key",
        [](py::object route_key) { return text_py(av::account_route_cache_key(platform::text::str_of(from_py(route_key)))); },
        py::arg("route_key"),
        "_account_route_cache_key(route_key)\n--\n\n"
        "The cache key of an account route.");
  // The read runs without the GIL and yields a plain C++ map; to_py builds the dict only after
  // gil::without has returned and the GIL is held again.
  m.def("_read_availability_cache",
        [] { return to_py(Value(gil::without([] { return av::read_availability_cache(); }))); },
        "_read_availability_cache()\n--\n\n"
        "The availability cache as a dict; empty when the file is missing or unusable.");
  m.def("_update_availability_cache",
        [](py::object mutate) {
          // The GIL has to be released before the availability lock is requested, because
          // run_mutate takes the GIL while that lock is held. A thread that waited for the lock
          // with the GIL in hand would deadlock with the one running its callback. The lambdas
          // capture mutate by reference, so no Python reference count changes while the GIL is
          // released.
          gil::without([&] {
            av::update_availability_cache([&](av::AvailabilityCache& cache) { run_mutate(mutate, cache); });
          });
        },
        py::arg("mutate"),
        "_update_availability_cache(mutate)\n--\n\n"
        "Read, mutate(dict) and rewrite the cache under the availability lock.");
  m.def("_write_availability_cache",
        [](py::object cache) {
          // Converted before the GIL is released, because from_py reads Python objects. The lambda
          // then uses only the C++ value; the hold functions below follow the same order.
          Value v = from_py(cache);
          gil::without([&] { av::write_availability_cache(v); });
        },
        py::arg("cache"),
        "_write_availability_cache(cache)\n--\n\n"
        "Rewrites the availability cache file; never fails.");
}

void bind_candidate_holds(py::module_& m) {
  m.def("_is_model_unavailable_cached",
        [](py::object model_id, py::object model) {
          Value id = from_py(model_id), mo = from_py(model);
          // The core's answer leaves gil::without as a C++ value, and pybind11 turns it into a
          // Python bool once the GIL is back.
          return gil::without([&] { return av::is_model_unavailable_cached(id, mo); });
        },
        py::arg("model_id"), py::arg("model"),
        "_is_model_unavailable_cached(model_id, model)\n--\n\n"
        "True while the seat's candidate model is on hold.");
  m.def("_mark_model_unavailable",
        [](py::object model_id, py::object model, py::object hold_seconds) {
          // An omitted hold_seconds arrives as a null Value, which the core can tell apart from 0;
          // choosing a length for that case is left to mark_model_unavailable.
          Value id = from_py(model_id), mo = from_py(model), hold = from_py(hold_seconds);
          gil::without([&] { av::mark_model_unavailable(id, mo, hold); });
        },
        py::arg("model_id"), py::arg("model"), py::arg("hold_seconds") = py::none(),
        "_mark_model_unavailable(model_id, model, hold_seconds=None)\n--\n\n"
        "Puts the seat's candidate model on hold for the given seconds.");
  m.def("_mark_model_available",
        [](py::object model_id, py::object model) {
          Value id = from_py(model_id), mo = from_py(model);
          gil::without([&] { av::mark_model_available(id, mo); });
        },
        py::arg("model_id"), py::arg("model"),
        "_mark_model_available(model_id, model)\n--\n\n"
        "Clears the hold of the seat's candidate model.");
}

void bind_routes(py::module_& m) {
  m.def("_account_route_key",
        [](py::object model_id, py::object config) { return text_py(av::account_route_key(from_py(model_id), from_py(config))); },
        py::arg("model_id"), py::arg("config") = py::none(),
        "_account_route_key(model_id, config=None)\n--\n\n"
        "The account, login or quota group behind a seat.");
  m.def("_google_cli_quota_group",
        [](py::object model_id, py::object config) {
          // The host's function gets the very config object it was handed.
          Value cfg = config.is_none() ? Value() : Value(wrap(config));
          // Keeps the GIL, unlike the hold functions, because the core may call the host's
          // function with the wrapped config. None is passed as a null Value, so the core can test
          // for it without looking into a host object.
          return to_py(av::google_cli_quota_group(from_py(model_id), cfg));
        },
        py::arg("model_id"), py::arg("config") = py::none(),
        "_google_cli_quota_group(model_id, config=None)\n--\n\n"
        "The Antigravity quota group of the seat, from the host's quota groups.");
  m.def("_get_account_route_unavailable_until",
        [](py::object route_key) {
          // The four route hold functions derive their key through route_key_text, so a mark and a
          // later lookup with the same argument meet under one key. It runs before the GIL is
          // released, since from_py needs it, and leaves a plain string for the lambda.
          std::string key = av::route_key_text(from_py(route_key));
          // optional_float sits outside gil::without because creating a Python float needs the
          // GIL.
          return optional_float(gil::without([&] { return av::get_account_route_unavailable_until(key); }));
        },
        py::arg("route_key"),
        "_get_account_route_unavailable_until(route_key)\n--\n\n"
        "When the route's hold ends (epoch seconds), or None when none is in force.");
  m.def("_is_account_route_unavailable_cached",
        [](py::object route_key) {
          std::string key = av::route_key_text(from_py(route_key));
          return gil::without([&] { return av::is_account_route_unavailable_cached(key); });
        },
        py::arg("route_key"),
        "_is_account_route_unavailable_cached(route_key)\n--\n\n"
        "True while the account route is on hold.");
  m.def("_mark_account_route_unavailable",
        [](py::object route_key, py::object hold_seconds) {
          std::string key = av::route_key_text(from_py(route_key));
          // As with candidate models, None becomes a null Value and the core settles the length of
          // the hold.
          Value hold = from_py(hold_seconds);
          gil::without([&] { av::mark_account_route_unavailable(key, hold); });
        },
        py::arg("route_key"), py::arg("hold_seconds") = py::none(),
        "_mark_account_route_unavailable(route_key, hold_seconds=None)\n--\n\n"
        "Puts the account route on hold for the given seconds.");
  m.def("_mark_account_route_available",
        [](py::object route_key) {
          std::string key = av::route_key_text(from_py(route_key));
          gil::without([&] { av::mark_account_route_available(key); });
        },
        py::arg("route_key"),
        "_mark_account_route_available(route_key)\n--\n\n"
        "Clears the account route's hold.");
}

void bind_status_report(py::module_& m) {
  m.def("model_availability_status",
        [](py::object configs, py::object now) {
          // Both arguments are converted first, the report is computed without the GIL, and to_py
          // runs after it is held again. An omitted configs or now reaches the core as null, not
          // as an empty dict or 0.
          Value c = from_py(configs), n = from_py(now);
          return to_py(gil::without([&] { return av::model_availability_status(c, n); }));
        },
        py::arg("configs") = py::none(), py::arg("now") = py::none(),
        host_docs::model_availability_status);
}

}  // namespace

// The groups only add attributes to m and do not read each other's, so their order is free. Names
// must stay distinct across them: a second m.def under a name already bound adds an overload
// instead of replacing the first.
void bind_availability(py::module_& m) {
  bind_tables(m);
  bind_detectors(m);
  bind_hold_time(m);
  bind_cache_store(m);
  bind_candidate_holds(m);
  bind_routes(m);
  bind_status_report(m);
}

}  // namespace binding
