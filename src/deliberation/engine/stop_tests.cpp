/*
 * Counts the seats' votes for a round and, on a stop, writes the verdict and the round into the
 * transcript; when unanimity is required its test replaces the quorum test, so the two never both
 * apply.
 */
#include "deliberation/engine/stop_tests.h"

#include <algorithm>

#include "deliberation/engine/module_ops.h"

namespace deliberation::engine {

using platform::Value;

bool stop_after_round(Run& run, long long round, const platform::Map& responses) {
  long long agree = 0;
  long long disagree = 0;  // every seat that did not vote agree
  for (const auto& id : run.model_ids) {
    if (op("_round_vote", {responses.get(id)}) == Value("agree")) {
      ++agree;
    } else {
      ++disagree;
    }
  }
  const auto n = static_cast<long long>(run.model_ids.size());
  // With a floor of 2, a strategic or social panel of one cannot end as unanimous; an empty panel
  // fails too, although agree == n holds as 0 == 0.
  const long long floor = run.scope == "strategic" || run.scope == "social" ? 2 : 1;
  if (run.r.require_unanimous.truthy()) {
    if (agree != n || n < floor) return false;
    run.transcript.set("unanimous", Value(true));
    run.transcript.set("final_verdict", Value("UNANIMOUS AGREEMENT"));
    run.transcript.set("agreed_at_round", Value(round));
    return true;
  }
  if (agree < std::max(1LL, n - disagree)) return false;
  run.transcript.set("final_verdict", Value("DEGRADED QUORUM AGREEMENT"));
  run.transcript.set("agreed_at_round", Value(round));
  return true;
}

}  // namespace deliberation::engine
