/*
 * Runs one host callable through Python's concurrent.futures and sorts its ending into returned,
 * raised or timed out. Errors up to and including the submit reach the caller as exceptions; from
 * the wait onward a platform Error becomes part of the outcome.
 */
#include "deliberation/enrichment/tool_worker.h"

#include "platform/host/host.h"

namespace deliberation::enrichment {

using platform::Error;
using platform::Map;
using platform::Value;

namespace {

void shut_down(const Value& pool) {
  platform::host().call_method(pool, "shutdown", {}, Map{{"wait", Value(false)}, {"cancel_futures", Value(true)}});
}

bool is_deadline(const Error& e, const Value& futures) {
  if (!e.original()) return false;
  platform::Host& h = platform::host();
  // Tested against the class held by the futures module, which is what result() raises when the
  // wait runs out.
  return h.is_instance(Value(e.original()), h.get_attr(futures, "TimeoutError"));
}

}  // namespace

WorkerOutcome call_on_worker(const Value& fn, const Map& kwargs, double timeout_seconds) {
  platform::Host& h = platform::host();
  Value futures = h.import_module("concurrent.futures");
  Value pool = h.call(h.get_attr(futures, "ThreadPoolExecutor"), {},
                      Map{{"max_workers", Value(1)}, {"thread_name_prefix", Value("delib-tool")}});
  Value future;
  try {
    future = h.call_method(pool, "submit", {fn}, kwargs);
  } catch (...) {
    shut_down(pool);
    throw;
  }
  WorkerOutcome out;
  try {
    // The timeout counts from this wait, not from the submit.
    out.value = h.call_json_safe(h.get_attr(future, "result"), {}, Map{{"timeout", Value(timeout_seconds)}});
    out.kind = WorkerOutcome::Kind::Returned;
  } catch (const Error& e) {
    if (is_deadline(e, futures)) {
      out.kind = WorkerOutcome::Kind::TimedOut;
    } else {
      out.kind = WorkerOutcome::Kind::Raised;
      out.error = e;
    }
  }
  shut_down(pool);
  return out;
}

}  // namespace deliberation::enrichment
