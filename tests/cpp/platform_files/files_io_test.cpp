/*
 * Checks the file helpers against a real temporary folder: reading, writing and appending,
 * existence tests, folder creation, tool search and environment lookups. Failures are expected to
 * look like Python's, with the same kind, errno and message text, so many tests capture the thrown
 * Error through error_of and compare its parts. The environment tests use no folder, but change
 * process-wide variables and put HOME back themselves.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/files.h"
#include "platform/text/text.h"

namespace {

using platform::Error;
using platform::ErrorKind;
namespace files = platform::files;

class FilesIo : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kd_files_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// Returns the platform Error that f throws. If f throws nothing, the result has kind Other, so a
// comparison with the expected kind or message fails instead of passing unnoticed. Other exception
// types pass through.
template <typename F>
Error error_of(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  return Error(ErrorKind::Other, "(no error)");
}

TEST_F(FilesIo, WriteReadRoundTrip) {
  const std::string p = path("a.txt");
  // Bytes are stored untouched; it is read_text that turns both \r\n and a lone \r into \n.
  files::write_text(p, "one\r\ntwo\rthree\n\xC3\xA9");
  EXPECT_EQ(files::read_bytes(p), "one\r\ntwo\rthree\n\xC3\xA9");
  EXPECT_EQ(files::read_text(p), "one\ntwo\nthree\n\xC3\xA9");
  // A shorter second write leaves just "x", which shows that the old content is truncated.
  files::write_text(p, "x");
  EXPECT_EQ(files::read_bytes(p), "x");
}

TEST_F(FilesIo, ErrorsCarryPythonMessages) {
  struct Case {
    Error error;
    int err_no;
    std::string message;
  } cases[] = {
      {error_of([&] { files::read_bytes(path("missing")); }), ENOENT,
       "[Errno 2] No such file or directory: '" + path("missing") + "'"},
      {error_of([&] { files::read_text(dir_); }), EISDIR, "[Errno 21] Is a directory: '" + dir_ + "'"},
      {error_of([&] { files::write_text(path("no/such/file"), "x"); }), ENOENT,
       "[Errno 2] No such file or directory: '" + path("no/such/file") + "'"},
      {error_of([&] { files::append_line(dir_, "x\n"); }), EISDIR, "[Errno 21] Is a directory: '" + dir_ + "'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), ErrorKind::OSError) << c.message;
    EXPECT_EQ(c.error.err_no(), c.err_no) << c.message;
    EXPECT_EQ(c.error.what(), c.message);
  }
}

TEST_F(FilesIo, BadTextIsRefusedInBothDirections) {
  const std::string p = path("bad");
  files::write_text(p, "ab\xFF");  // bytes go out as they are; only surrogates cannot
  Error e = error_of([&] { files::read_text(p); });
  EXPECT_EQ(e.kind(), ErrorKind::UnicodeDecodeError);
  EXPECT_STREQ(e.what(), "'utf-8' codec can't decode byte 0xff in position 2: invalid start byte");

  // Positions count characters, not bytes: the two-byte é is 0, a is 1 and the surrogate is 2. The
  // literal is split so that the letter a is not read as part of the hex escape.
  e = error_of([&] { files::write_text(p, "\xC3\xA9" "a\xED\xA0\x80z"); });
  EXPECT_EQ(e.kind(), ErrorKind::UnicodeEncodeError);
  EXPECT_STREQ(e.what(), "'utf-8' codec can't encode character '\\ud800' in position 2: surrogates not allowed");
  EXPECT_EQ(files::read_bytes(p), "ab\xFF");  // refused before the file is touched: nothing lost
  // Two surrogates in a row are reported as one range, with the plural form of the message.
  e = error_of([&] { files::append_line(p, "a\xED\xA0\x80\xED\xBF\xBFz\n"); });
  EXPECT_STREQ(e.what(), "'utf-8' codec can't encode characters in position 1-2: surrogates not allowed");
}

// A C call would stop at the NUL and act on the shorter path "a". Reading must refuse it, while
// the two existence tests simply answer false.
TEST_F(FilesIo, NulInPathIsValueError) {
  std::string p = path("a");
  p += '\0';
  EXPECT_EQ(error_of([&] { files::read_bytes(p); }).kind(), ErrorKind::ValueError);
  EXPECT_FALSE(files::exists(p));
  EXPECT_FALSE(files::path_exists(p));
}

TEST_F(FilesIo, ConcurrentAppendsKeepLinesWhole) {
  const std::string p = path("log.jsonl");
  const int threads = 8, per_thread = 200;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      // Each thread has its own letter and length, so a line's first character tells how long it
      // must be: 'c' belongs to thread 2 and means 1002 characters. A mixed or split line breaks
      // the length or the single-letter check.
      std::string line(1000 + t, static_cast<char>('a' + t));
      line += '\n';
      for (int i = 0; i < per_thread; ++i) files::append_line(p, line);
    });
  for (auto& th : pool) th.join();
  std::string all = files::read_bytes(p);
  size_t lines = 0;
  for (std::string_view rest = all; !rest.empty(); ++lines) {
    size_t nl = rest.find('\n');
    ASSERT_NE(nl, std::string_view::npos);
    std::string_view line = rest.substr(0, nl);
    ASSERT_EQ(line.size(), 1000u + static_cast<size_t>(line[0] - 'a'));
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string_view::npos);
    rest.remove_prefix(nl + 1);
  }
  EXPECT_EQ(lines, static_cast<size_t>(threads * per_thread));
}

TEST_F(FilesIo, AppendCreatesWithUmaskedMode) {
  // The umask belongs to the whole process, so it is put back before the assertions. A creation
  // mode of 0666 masked with 027 leaves 0640.
  mode_t old = ::umask(027);
  files::append_line(path("new"), "x\n");
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat(path("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FilesIo, MakedirsAndExistenceTests) {
  // The dot component and trailing slash must not create extra folders or cause an error.
  const std::string deep = path("a/b/./c/");
  files::makedirs(deep);
  files::makedirs(deep);  // exist_ok
  EXPECT_TRUE(files::is_dir(path("a/b/c")));
  files::write_text(path("f"), "");
  EXPECT_TRUE(files::is_file(path("f")));
  EXPECT_FALSE(files::is_dir(path("f")));
  // An existing folder is accepted, but an existing plain file under that name is not.
  Error e = error_of([&] { files::makedirs(path("f")); });
  EXPECT_EQ(e.err_no(), EEXIST);
  EXPECT_EQ(e.what(), "[Errno 17] File exists: '" + path("f") + "'");
  e = error_of([&] { files::makedirs(path("f/sub")); });
  EXPECT_EQ(e.err_no(), ENOTDIR);
  EXPECT_EQ(e.what(), "[Errno 20] Not a directory: '" + path("f/sub") + "'");

  // Missing, through a file, and a symlink loop all count as absent.
  ASSERT_EQ(::symlink("loop", path("loop").c_str()), 0);
  for (const std::string& p : {path("nope"), path("f/x"), path("loop")}) {
    EXPECT_FALSE(files::exists(p)) << p;
    EXPECT_FALSE(files::path_exists(p)) << p;
  }
  EXPECT_TRUE(files::path_exists(path("f")));
  // Any other failure is an error, not "absent".
  const std::string too_long = path(std::string(300, 'x'));
  // A 300-character name exceeds the usual 255-byte limit for one component. Here the two tests
  // differ: exists answers false, while path_exists raises because the question could not be
  // answered.
  EXPECT_FALSE(files::exists(too_long));
  EXPECT_EQ(error_of([&] { files::path_exists(too_long); }).err_no(), ENAMETOOLONG);
}

TEST_F(FilesIo, WhichSearchesPathInOrder) {
  files::makedirs(path("bin1"));
  files::makedirs(path("bin2"));
  files::makedirs(path("bin2/tool.d"));
  auto make = [&](const std::string& p, mode_t mode) {
    files::write_text(p, "#!/bin/sh\n");
    ::chmod(p.c_str(), mode);
  };
  make(path("bin1/tool"), 0644);  // not executable: skipped
  make(path("bin2/tool"), 0755);
  const std::string search = path("bin1") + ":" + path("bin2");
  EXPECT_EQ(files::which("tool", search), path("bin2/tool"));
  EXPECT_EQ(files::which("tool.d", search), std::nullopt);  // folders never match
  EXPECT_EQ(files::which("tool", std::string()), std::nullopt);
  // A name containing a slash is checked directly, without a search path, yet must still be
  // executable.
  EXPECT_EQ(files::which(path("bin2/tool")), path("bin2/tool"));
  EXPECT_EQ(files::which(path("bin1/tool")), std::nullopt);
}

TEST(FilesEnvironment, HomeAndVariables) {
  const char* saved = ::getenv("HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  std::string saved_home = saved ? saved : "";
  ::setenv("HOME", "/some//home/", 1);
  EXPECT_EQ(files::home_dir(), "/some//home/");
  ::unsetenv("HOME");
  EXPECT_FALSE(files::home_dir().empty());  // from the user database
  if (saved) ::setenv("HOME", saved_home.c_str(), 1);

  ::setenv("KD_FILES_TEST_VAR", "", 1);
  // Set but empty gives an empty string, while unset gives nullopt; callers can tell the two
  // apart.
  EXPECT_EQ(files::getenv("KD_FILES_TEST_VAR"), std::string());
  ::unsetenv("KD_FILES_TEST_VAR");
  EXPECT_EQ(files::getenv("KD_FILES_TEST_VAR"), std::nullopt);
  EXPECT_EQ(files::getenv_or("KD_FILES_TEST_VAR", "dflt"), "dflt");
  ::setenv("KD_FILES_TEST_VAR", "B=C", 1);
  // The environment holds the text KD_FILES_TEST_VAR=B=C, so a plain prefix match on this name
  // would wrongly find the value C.
  EXPECT_EQ(files::getenv("KD_FILES_TEST_VAR=B"), std::nullopt);
  ::unsetenv("KD_FILES_TEST_VAR");
}

}  // namespace
