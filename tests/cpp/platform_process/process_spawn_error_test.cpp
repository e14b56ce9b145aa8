// Children that cannot be started: subprocess's OSError messages, naming the executable
// or, when changing into it fails, the working folder; and nothing left behind.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/host/error.h"
#include "platform/process/process.h"
#include "script_dir.h"

namespace {

using platform::Error;
using platform::ErrorKind;
using platform::process::run;
using platform::process::RunOptions;
using process_test::ScriptDir;

// Holds what the tests compare once the caught Error itself is gone.
struct StartFailure {
  ErrorKind kind;
  int err_no;
  std::string message;
};

// Turns the outcome of a run into a value, so each case can be checked with plain comparisons. A
// child that does start gives Other, -1 and "started", which no expectation here accepts, so an
// unexpected success fails the test.
StartFailure start_failure(const RunOptions& o) {
  try {
    run(o);
  } catch (const Error& e) {
    return {e.kind(), e.err_no(), e.what()};
  }
  return {ErrorKind::Other, -1, "started"};
}

// An absent cwd leaves the option unset, while an empty string counts as a folder that was given:
// the table below expects errno 2 with '' as the name for it.
RunOptions exe(std::string path, std::optional<std::string> cwd = std::nullopt) {
  RunOptions o;
  o.argv = {std::move(path), "arg"};
  o.cwd = std::move(cwd);
  o.input = "some input";
  return o;
}

TEST(ProcessSpawnError, OsErrorsInPythonsShape) {
  ScriptDir dir;
  // Without its execute bit this gives errno 13 as the executable. As an ordinary file it also
  // gives errno 20 when used as a folder, both as a path prefix and as cwd.
  const std::string plain = dir.script("plain", "echo hi\n", 0644);
  // The script exists and is executable; the kernel reports errno 2 because its interpreter is
  // absent, and the message still names the script.
  const std::string no_interp = dir.script("no_interp", "#!/nonexistent/interp\n", 0755);
  // With neither a known binary header nor a "#!" line, exec refuses the file with errno 8. A
  // fallback that handed it to a shell, as execvp does, would hide that error.
  const std::string garbage = dir.file("garbage");
  { std::ofstream(garbage) << std::string("\x7f\x01\x02garbage", 10); }
  ::chmod(garbage.c_str(), 0755);
  const std::string ok = dir.script("ok", "exit 0\n");
  // Only the path is built; the folder is never created.
  const std::string missing_cwd = dir.file("gone");

  struct Case {
    RunOptions options;
    int err_no;
    std::string message;
  } cases[] = {
      {exe("/nonexistent/tool"), 2, "[Errno 2] No such file or directory: '/nonexistent/tool'"},
      {exe(plain), 13, "[Errno 13] Permission denied: '" + plain + "'"},
      {exe(dir.path()), 13, "[Errno 13] Permission denied: '" + dir.path() + "'"},
      {exe(garbage), 8, "[Errno 8] Exec format error: '" + garbage + "'"},
      {exe(no_interp), 2, "[Errno 2] No such file or directory: '" + no_interp + "'"},
      {exe(plain + "/sub"), 20, "[Errno 20] Not a directory: '" + plain + "/sub'"},
      {exe("nosuch-tool-kd"), 2, "[Errno 2] No such file or directory: 'nosuch-tool-kd'"},
      {exe(ok, missing_cwd), 2, "[Errno 2] No such file or directory: '" + missing_cwd + "'"},
      {exe(ok, plain), 20, "[Errno 20] Not a directory: '" + plain + "'"},
      {exe(ok, std::string()), 2, "[Errno 2] No such file or directory: ''"},
      // Both wrong: the folder is changed into first, so it is the one named.
      {exe("/nonexistent/tool", missing_cwd), 2,
       "[Errno 2] No such file or directory: '" + missing_cwd + "'"},
  };
  for (const auto& c : cases) {
    const auto f = start_failure(c.options);
    EXPECT_EQ(f.kind, ErrorKind::OSError) << c.message;
    EXPECT_EQ(f.err_no, c.err_no) << c.message;
    EXPECT_EQ(f.message, c.message);
  }
  EXPECT_TRUE(process_test::no_children_left());
}

TEST(ProcessSpawnError, BareNameReportsTheFirstRealErrorOnThePath) {
  // subprocess tries every PATH folder and reports the first error other than "not
  // there", under the name as given.
  ScriptDir empty;
  ScriptDir denied;
  denied.script("tool", "exit 0\n", 0644);
  RunOptions o = exe("tool");
  // The folders give "not there", then errno 13, then "not there" again. The last one shows that a
  // later errno 2 does not replace the error already found.
  o.env = std::vector<std::string>{"PATH=" + empty.path() + ":" + denied.path() + ":/nonexistent"};
  const auto f = start_failure(o);
  EXPECT_EQ(f.message, "[Errno 13] Permission denied: 'tool'");
}

TEST(ProcessSpawnError, MalformedArgumentsAreValueErrors) {
  RunOptions empty;
  EXPECT_EQ(start_failure(empty).kind, ErrorKind::ValueError);

  RunOptions nul = exe("/bin/true");
  // The explicit length keeps the NUL inside the argument; built from the bare literal, the string
  // would end after "a".
  nul.argv.push_back(std::string("a\0b", 3));
  const auto f = start_failure(nul);
  EXPECT_EQ(f.kind, ErrorKind::ValueError);
  EXPECT_EQ(f.message, "embedded null byte");

  RunOptions nul_env = exe("/bin/true");
  nul_env.env = std::vector<std::string>{std::string("A=\0", 3)};
  EXPECT_EQ(start_failure(nul_env).kind, ErrorKind::ValueError);

  // Cut at the NUL this would be /tmp, an ordinary folder, so without the check the child could
  // start in a folder the caller did not name.
  RunOptions nul_cwd = exe("/bin/true", std::string("/tmp\0x", 6));
  EXPECT_EQ(start_failure(nul_cwd).kind, ErrorKind::ValueError);
}

}  // namespace
