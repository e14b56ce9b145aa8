/*
 * Exercises whole-file writing on a real file system: replacing a file, creating one only when its
 * name is free, streaming text from a source, and holding a finished file that has no name yet.
 * After a call the tests look at the content, the mode or kind of the entry, and the folder's
 * listing, where a leftover temporary would show. Cases that need a lowered limit or another user
 * run in a forked child, which reports back through its exit status.
 */
#include "platform/files/whole_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/host/error.h"
#include "support/temp_dir.h"

namespace files = platform::files;
using testing_support::TempDir;

namespace {

// Sorted because directory_iterator promises no order, so a listing can be compared with a literal
// vector.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Only platform::Error becomes a number; another exception type passes on to the caller.
int errno_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::Error& e) {
    return e.err_no();
  }
  return 0;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  // 0 stands for a path that can't be examined. lstat does not follow links, so S_ISLNK can be
  // tested on the result.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Runs `write` in a child whose files may not grow past 4 KiB (so the write fails part-way,
// as on a full disk) and returns the errno it met, 0 for none.
int errno_with_small_file_limit(const std::function<void()>& write) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // Growing a file past the limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write call fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // Both the soft and the hard limit drop, and an unprivileged process can't raise the hard one
    // again, so this must happen in the child and not in the test process.
    struct rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(errno_of(write));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Small errno values such as EFBIG fit the 8 bits of an exit status. -1 marks a child that did
  // not exit normally, and no errno equals it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WholeFile, ReplacesKeepingTheModeAndLeavesNoTemporary) {
  TempDir dir;
  const std::string p = dir.file("t.json");
  dir.write("t.json", "old content");
  ::chmod(p.c_str(), 0640);
  files::write_text(p, "new");
  EXPECT_EQ(dir.read("t.json"), "new");
  EXPECT_EQ(mode_of(p) & 0777, 0640u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.json"});

  // With umask 027 a new file gets 0666 & ~027 = 0640. The umask belongs to the whole process, so
  // it is put back before the checks.
  mode_t old = ::umask(027);
  files::write_text(dir.file("fresh"), "x");
  files::create_text_exclusive(dir.file("excl"), "y");
  ::umask(old);
  EXPECT_EQ(mode_of(dir.file("fresh")) & 0777, 0640u);
  EXPECT_EQ(mode_of(dir.file("excl")) & 0777, 0640u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"excl", "fresh", "t.json"}));
}

TEST(WholeFile, FollowsSymbolicLinksAsOpenDoes) {
  TempDir dir;
  dir.write("real/target.json", "old");
  // The link text is relative to the folder that holds the link, so the write must resolve it from
  // there and not from the working directory. link2 adds a second hop.
  ASSERT_EQ(::symlink("real/target.json", dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("link", dir.file("link2").c_str()), 0);
  files::write_text(dir.file("link2"), "via links");
  EXPECT_TRUE(S_ISLNK(mode_of(dir.file("link2"))));
  EXPECT_TRUE(S_ISLNK(mode_of(dir.file("link"))));
  EXPECT_EQ(dir.read("real/target.json"), "via links");
  EXPECT_EQ(names_in(dir.file("real")), std::vector<std::string>{"target.json"});

  // A dangling link is followed too: its missing target is created and the link stays a link.
  ASSERT_EQ(::symlink("made.json", dir.file("dangling").c_str()), 0);
  files::write_text(dir.file("dangling"), "created");
  EXPECT_EQ(dir.read("made.json"), "created");
  EXPECT_TRUE(S_ISLNK(mode_of(dir.file("dangling"))));
}

TEST(WholeFile, RefusalsLeaveEverythingAsItWas) {
  TempDir dir;
  dir.write("sub/keep", "k");
  dir.write("taken", "mine");
  // Exclusive creation does not look through a link: the name is taken even though nothing is
  // behind it, hence EEXIST below.
  ASSERT_EQ(::symlink("nowhere", dir.file("dangling").c_str()), 0);
  struct Case {
    const char* what;
    std::function<void()> call;
    int err_no;
  } cases[] = {
      {"folder", [&] { files::write_text(dir.file("sub"), "x"); }, EISDIR},
      {"missing folder", [&] { files::write_text(dir.file("no/such"), "x"); }, ENOENT},
      {"taken name", [&] { files::create_text_exclusive(dir.file("taken"), "x"); }, EEXIST},
      {"dangling link", [&] { files::create_text_exclusive(dir.file("dangling"), "x"); }, EEXIST},
      {"taken by a folder", [&] { files::create_text_exclusive(dir.file("sub"), "x"); }, EEXIST},
  };
  for (const auto& c : cases) EXPECT_EQ(errno_of(c.call), c.err_no) << c.what;
  EXPECT_EQ(dir.read("taken"), "mine");
  // Neither "nowhere" nor "no" may appear, so a refusal creates no link target and no parent
  // folder.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"dangling", "sub", "taken"}));
  EXPECT_EQ(names_in(dir.file("sub")), std::vector<std::string>{"keep"});
}

TEST(WholeFile, AWriteThatFailsPartWayLeavesTheOldContentAndNoTemporary) {
  TempDir dir;
  dir.write("t.json", "old");
  // 64 KiB is sixteen times the child's limit of 4 KiB, so the write can't complete.
  const std::string big(64 * 1024, 'x');
  EXPECT_EQ(errno_with_small_file_limit([&] { files::write_text(dir.file("t.json"), big); }), EFBIG);
  EXPECT_EQ(errno_with_small_file_limit([&] { files::create_text_exclusive(dir.file("new.json"), big); }), EFBIG);
  // The child worked on the same folder, so the parent sees here what the failed calls left
  // behind.
  EXPECT_EQ(dir.read("t.json"), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.json"});
}

TEST(WholeFile, ASourceThatFailsAfterSomePiecesLeavesNothing) {
  TempDir dir;
  dir.write("t.json", "old");
  const files::TextSource failing = [](const files::TextSink& sink) {
    // The first piece is 1 MiB, large enough that data may already have gone to disk when the
    // source throws.
    sink(std::string(1 << 20, 'x'));
    sink("more");
    throw platform::Error(platform::ErrorKind::TypeError, "Object of type set is not JSON serializable");
  };
  EXPECT_THROW(files::write_text_from(dir.file("t.json"), failing), platform::Error);
  // The exclusive writer must not leave its new name behind either, although it had nothing to
  // replace.
  EXPECT_THROW(files::create_text_exclusive_from(dir.file("new.json"), failing), platform::Error);
  EXPECT_EQ(dir.read("t.json"), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.json"});

  // Pieces are joined in the order they arrive with nothing put between them.
  files::write_text_from(dir.file("t.json"), [](const files::TextSink& sink) {
    for (const char* piece : {"[", "1, ", "2", "]"}) sink(piece);
  });
  EXPECT_EQ(dir.read("t.json"), "[1, 2]");
}

TEST(WholeFile, PendingFileTriesNamesAndVanishesWhenNeverNamed) {
  TempDir dir;
  dir.write("a", "first");
  {
    // The path given here does not become the file's name: "a" exists and keeps its content. A
    // name comes only from link_exclusive, and after EEXIST the same pending file can try another
    // one.
    files::PendingFile pending = files::PendingFile::write(dir.file("a"), files::whole_text("second"));
    EXPECT_EQ(errno_of([&] { pending.link_exclusive(dir.file("a")); }), EEXIST);
    pending.link_exclusive(dir.file("b"));
  }
  { files::PendingFile unnamed = files::PendingFile::write(dir.file("c"), files::whole_text("dropped")); }
  EXPECT_EQ(dir.read("a"), "first");
  EXPECT_EQ(dir.read("b"), "second");
  // "c" is absent because a pending file destroyed without being linked leaves no entry.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "b"}));
}

TEST(WholeFile, AWritableFileInAFolderWeMayNotAddToIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  TempDir dir;
  // The folder will be 0755 and the file 0666, both owned by root, so another user may write the
  // file but can't add a name beside it.
  dir.write("locked/t.json", "old");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(dir.file("locked").c_str(), 0755);
  ::chmod(dir.file("locked/t.json").c_str(), 0666);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group is dropped first, since after setuid the process may no longer change it. Status
    // 100 tells a failed drop from a failed check.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    // No temporary can be made in this folder, so success here means the file was written
    // directly. A new file has no such way and must give EACCES.
    const int replaced = errno_of([&] { files::write_text(dir.file("locked/t.json"), "new"); });
    const int created = errno_of([&] { files::write_text(dir.file("locked/other.json"), "x"); });
    ::_exit(replaced == 0 && created == EACCES ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.read("locked/t.json"), "new");
  EXPECT_EQ(names_in(dir.file("locked")), std::vector<std::string>{"t.json"});
}

TEST(WholeFile, ADeviceIsWrittenInPlaceNeverReplaced) {
  files::write_text("/dev/null", "discarded");
  // Under root, a rename over the path would leave a regular file there, so the entry must still
  // be a character device.
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
}

}  // namespace
