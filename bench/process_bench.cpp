// Runner overhead: start a stand-in tool, feed it a prompt, capture its answer, reap it.
// bench/process_bench.py times subprocess.run doing the same with the same stand-ins.
//
//   cmake --build build --target process_bench && ./build/bench/process_bench
//   /usr/bin/python3 bench/process_bench.py
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process/process.h"

namespace {

// The prompt a seat typically sends: a few kilobytes of text.
const std::string& prompt() {
  static const std::string p = [] {
    std::string s;
    while (s.size() < 4096) s += "Review the attached change and list the risks you see.\n";
    return s;
  }();
  return p;
}

// A shell-script tool, as command-line seats usually are: it reads the prompt and
// answers with it. Written once per process to a temporary folder, removed at exit.
std::string bench_dir = "/tmp/kd-process-bench-XXXXXX";

const std::string& script_tool() {
  static const std::string path = [] {
    if (::mkdtemp(bench_dir.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(bench_dir, ec);
    });
    const std::string p = bench_dir + "/tool";
    std::ofstream(p) << "#!/bin/sh\ncat\necho done >&2\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }();
  return path;
}

void run_and_check(benchmark::State& state, platform::process::RunOptions o, size_t expect) {
  for (auto _ : state) {
    const auto r = platform::process::run(o);
    if (r.returncode != 0 || r.stdout_bytes.size() != expect) {
      state.SkipWithError("the stand-in tool failed");
      break;
    }
    benchmark::DoNotOptimize(r.stdout_bytes.data());
  }
}

void BM_RunCat(benchmark::State& state) {
  platform::process::RunOptions o;
  o.argv = {"/bin/cat"};
  o.input = prompt();
  o.timeout_seconds = 60;
  run_and_check(state, o, prompt().size());
}
BENCHMARK(BM_RunCat)->UseRealTime();

void BM_RunScriptTool(benchmark::State& state) {
  platform::process::RunOptions o;
  o.argv = {script_tool()};
  o.input = prompt();
  o.timeout_seconds = 60;
  run_and_check(state, o, prompt().size());
}
BENCHMARK(BM_RunScriptTool)->UseRealTime();

// Draining a large answer: 64 MiB on stdout.
void BM_RunLargeOutput(benchmark::State& state) {
  platform::process::RunOptions o;
  o.argv = {"/usr/bin/head", "-c", "67108864", "/dev/zero"};
  o.timeout_seconds = 60;
  run_and_check(state, o, size_t{64} << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (int64_t{64} << 20));
}
BENCHMARK(BM_RunLargeOutput)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
