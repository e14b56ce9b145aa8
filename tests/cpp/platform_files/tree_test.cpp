/*
 * Checks the making of temporary folders and the recursive removal of trees on a real file system.
 * Each test works inside its own scratch folder, builds its files and links there, and then looks
 * at what is left on disk, so links and neighbours are checked as well as the tree itself.
 */
#include "platform/files/tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/error.h"
#include "support/temp_dir.h"

namespace {

namespace files = platform::files;

void write(const std::string& path, const char* text) { testing_support::write_file(path, text); }
bool present(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a link counts as present even when its target is gone.
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(Tree, TempDirIsNewPrivateAndPrefixed) {
  testing_support::TempDir tmp;
  std::string a = files::make_temp_dir(tmp.path(), "kd-");
  std::string b = files::make_temp_dir(tmp.path() + "/", "kd-");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(tmp.path() + "/kd-", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  // The mask also covers the setuid, setgid and sticky bits, which must all be clear.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_THROW(files::make_temp_dir(tmp.path() + "/missing", "kd-"), platform::Error);
}

TEST(Tree, RemovalNeverFollowsLinks) {
  testing_support::TempDir tmp;
  std::string outside = tmp.path() + "/outside";
  ::mkdir(outside.c_str(), 0700);
  write(outside + "/keep", "k");
  std::string tree = tmp.path() + "/tree";
  ::mkdir(tree.c_str(), 0700);
  ::mkdir((tree + "/sub").c_str(), 0700);
  write(tree + "/sub/f", "f");
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "/link").c_str()), 0);
  files::remove_tree_quietly(tree);
  EXPECT_FALSE(present(tree));
  EXPECT_TRUE(present(outside + "/keep"));

  std::string link = tmp.path() + "/link-to-outside";
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
  // When the root itself is a link, removal leaves both the link and its target alone.
  files::remove_tree_quietly(link);
  EXPECT_TRUE(present(link));
  EXPECT_TRUE(present(outside + "/keep"));
  // A missing path and an empty one must both return without throwing.
  files::remove_tree_quietly(tmp.path() + "/missing");
  files::remove_tree_quietly("");
}

}  // namespace
