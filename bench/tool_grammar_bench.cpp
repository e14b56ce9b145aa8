// The tool-request grammar on a 100 kB reply full of near-miss "[TOOL:" prefixes (each one
// makes the pattern backtrack through its arguments before it fails), with one real
// request at the end. bench/tool_grammar_bench.py times Python's re on the same text.
#include <benchmark/benchmark.h>

#include <string>

#include "deliberation/enrichment/tool_grammar.h"

namespace {

std::string near_miss_reply() {
  const std::string unit =
      "[TOOL: kestrow_lint path=src/a.py strict=yes and then prose "
      "[TOOL kestrow_scan] [TOOL: x-y a=1] [tool:kestrow_diff base=HEAD~1 , ";
  std::string reply;
  while (reply.size() < 100 * 1024) reply += unit;
  return reply + "[TOOL: kestrow_scan path=src]";
}

void BM_ParseToolRequests(benchmark::State& state) {
  const std::string reply = near_miss_reply();
  size_t found = 0;
  for (auto _ : state) {
    auto requests = deliberation::enrichment::parse_tool_requests(reply);
    found = requests.size();
    benchmark::DoNotOptimize(requests);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
  state.counters["requests"] = static_cast<double>(found);
}
BENCHMARK(BM_ParseToolRequests)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
