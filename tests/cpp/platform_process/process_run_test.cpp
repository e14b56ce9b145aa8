// Runs of well-behaved stand-in tools: status, both outputs, input, argv, env and cwd.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "platform/process/process.h"
#include "platform/process/run_child.h"
#include "script_dir.h"

namespace {

using platform::process::run;
using platform::process::RunOptions;
using process_test::ScriptDir;
using process_test::sh;

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

TEST(ProcessRun, ReturnCodesIncludingSignals) {
  struct Case {
    const char* command;
    int returncode;
  } cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255},
      {"kill -9 $$", -9}, {"kill -15 $$", -15}, {"kill -PIPE $$", -13},
  };
  for (const auto& c : cases) {
    const auto r = run(sh(c.command));
    EXPECT_EQ(r.returncode, c.returncode) << c.command;
    EXPECT_FALSE(r.timed_out) << c.command;
  }
}

TEST(ProcessRun, StdoutAndStderrKeptApartAndByteExact) {
  // Bytes come back untouched: NUL, CR LF and invalid UTF-8 are the caller's to decode.
  const auto r = run(sh("printf 'a\\000b\\r\\n\\377' ; printf 'err\\r' >&2; exit 4"));
  EXPECT_EQ(r.stdout_bytes, std::string("a\0b\r\n\xff", 6));
  EXPECT_EQ(r.stderr_bytes, "err\r");
  EXPECT_EQ(r.returncode, 4);
}

TEST(ProcessRun, ArgumentsReachTheChildVerbatim) {
  RunOptions o;
  o.argv = {"/bin/sh", "-c", "printf '[%s]\\n' \"$0\" \"$@\"", "zero", "", "two words", "$HOME", "é;|*"};
  EXPECT_EQ(run(o).stdout_bytes, "[zero]\n[]\n[two words]\n[$HOME]\n[é;|*]\n");
}

TEST(ProcessRun, WholeInputDeliveredToAReadingChild) {
  for (size_t size : {size_t{1}, size_t{65536}, size_t{65537}, size_t{6} << 20}) {
    const std::string input = random_bytes(size, static_cast<unsigned>(size));
    const auto r = run(sh("cat", input));
    EXPECT_EQ(r.stdout_bytes.size(), input.size());
    EXPECT_TRUE(r.stdout_bytes == input) << size;
    EXPECT_EQ(r.returncode, 0);
  }
}

TEST(ProcessRun, EmptyInputClosesStdinAtOnce) {
  const auto r = run(sh("cat; echo end"));
  EXPECT_EQ(r.stdout_bytes, "end\n");
}

TEST(ProcessRun, StandardInputFromDevNull) {
  auto o = sh("readlink /proc/self/fd/0; cat", "ignored");
  o.stdin_from = platform::process::StandardInput::DevNull;
  const auto r = run(o);
  EXPECT_EQ(r.stdout_bytes, "/dev/null\n");
  EXPECT_EQ(r.returncode, 0);
}

TEST(ProcessRun, ChildThatReadsNoInputWhileMegabytesAreWritten) {
  // The host keeps SIGPIPE at its default here (gtest does not ignore it): a stray
  // SIGPIPE would end this test process.
  const std::string input(8 << 20, 'x');
  const char* commands[] = {"exit 0", "exec 0<&-; echo closed; sleep 0.05", "head -c 10 >/dev/null; echo ten"};
  const char* expected[] = {"", "closed\n", "ten\n"};
  for (size_t i = 0; i < 3; ++i) {
    const auto r = run(sh(commands[i], input));
    EXPECT_EQ(r.returncode, 0) << commands[i];
    EXPECT_EQ(r.stdout_bytes, expected[i]) << commands[i];
  }
}

TEST(ProcessRun, FloodOfBothOutputsIsDrainedWhole) {
  // 200 MiB on each stream at once: neither pipe may stall the other.
  constexpr size_t kSize = size_t{200} << 20;
  const auto r = run(sh("head -c 209715200 /dev/zero & head -c 209715200 /dev/zero >&2; wait"));
  EXPECT_EQ(r.returncode, 0);
  EXPECT_EQ(r.stdout_bytes.size(), kSize);
  EXPECT_EQ(r.stderr_bytes.size(), kSize);
  EXPECT_EQ(r.stdout_bytes.find_first_not_of('\0'), std::string::npos);
}

TEST(ProcessRun, EnvironmentGivenOrInherited) {
  RunOptions o;
  o.argv = {"/usr/bin/env"};
  o.env = std::vector<std::string>{"A=1", "B=two words", "EMPTY="};
  EXPECT_EQ(run(o).stdout_bytes, "A=1\nB=two words\nEMPTY=\n");

  o.env = std::vector<std::string>{};
  EXPECT_EQ(run(o).stdout_bytes, "");

  ::setenv("KD_PROCESS_INHERITED", "yes", 1);
  o.env.reset();
  EXPECT_NE(run(o).stdout_bytes.find("\nKD_PROCESS_INHERITED=yes\n"), std::string::npos);
  ::unsetenv("KD_PROCESS_INHERITED");
}

TEST(ProcessRun, WorkingFolderAndRelativeExecutable) {
  ScriptDir dir;
  dir.script("tool", "pwd\n");
  const std::string real = std::filesystem::canonical(dir.path()).string();
  RunOptions o;
  o.argv = {"./tool"};  // resolved in the child's folder, as exec after chdir does
  o.cwd = dir.path();
  EXPECT_EQ(run(o).stdout_bytes, real + "\n");

  const std::string host_cwd = std::filesystem::current_path().string();
  EXPECT_EQ(run(sh("pwd")).stdout_bytes, host_cwd + "\n");
}

TEST(ProcessRun, BareNameSearchedInTheChildsPath) {
  ScriptDir first;
  ScriptDir second;
  first.script("tool", "echo not executable\n", 0644);  // skipped like subprocess does
  second.script("tool", "echo \"second $0\"\n");
  RunOptions o;
  o.argv = {"tool"};
  o.env = std::vector<std::string>{"PATH=" + first.path() + ":" + second.path()};
  const auto r = run(o);
  // A script's $0 is the path the kernel ran, so it names the folder that matched.
  EXPECT_EQ(r.stdout_bytes, "second " + second.file("tool") + "\n");

  // No PATH in the given environment: the default search path, which holds sh.
  o.argv = {"sh", "-c", "echo $0"};
  o.env = std::vector<std::string>{};
  EXPECT_EQ(run(o).stdout_bytes, "sh\n");
}

TEST(ProcessRun, ChildGetsDefaultSignalDispositions) {
  // Python ignores SIGPIPE; the child must not inherit that (restore_signals).
  struct sigaction ignore {}, old_pipe {}, old_xfsz {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigaction(SIGXFSZ, &ignore, &old_xfsz);
  const auto r = run(sh("grep -E '^Sig(Ign|Blk)' /proc/self/status"));
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGXFSZ, &old_xfsz, nullptr);

  std::istringstream lines(r.stdout_bytes);
  std::string name, mask;
  int seen = 0;
  while (lines >> name >> mask) {
    const unsigned long long bits = std::stoull(mask, nullptr, 16);
    // Nothing at all is ignored or blocked: this test process ignores nothing else, and
    // posix_spawn's own internal signals must not stay ignored either.
    EXPECT_EQ(bits, 0u) << name;
    ++seen;
  }
  EXPECT_EQ(seen, 2);
}

TEST(ProcessRun, WithoutPidfdTheSameRunsComeOut) {
  using platform::process::ExitWatch;
  using platform::process::run_child;
  const auto r = run_child(sh("cat; echo err >&2; exit 5", "input"), ExitWatch::WaitBackoff);
  EXPECT_EQ(r.stdout_bytes, "input");
  EXPECT_EQ(r.stderr_bytes, "err\n");
  EXPECT_EQ(r.returncode, 5);
  // The exit may come after both pipes closed.
  EXPECT_EQ(run_child(sh("exec >&- 2>&-; sleep 0.05; exit 6"), ExitWatch::WaitBackoff).returncode, 6);
  EXPECT_EQ(run_child(sh("exec >&- 2>&-; sleep 0.05; exit 6"), ExitWatch::Pidfd).returncode, 6);
}

}  // namespace
