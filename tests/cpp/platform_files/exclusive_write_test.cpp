// A new file under a free name: never opens an existing entry, suffixes a taken name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/files/exclusive_write.h"
#include "platform/host/error.h"
#include "support/temp_dir.h"

namespace {

namespace files = platform::files;
using testing_support::TempDir;

TEST(ExclusiveWrite, AFreeNameIsWrittenAsGiven) {
  TempDir dir;
  EXPECT_EQ(files::create_new_file(dir.file("t.json"), "{}"), dir.file("t.json"));
  EXPECT_EQ(dir.read("t.json"), "{}");
}

// The suffix goes before the extension and counts from 2. With t.json and t_2.json taken, the
// result is t_3.json, and the returned path is how the caller learns the real name.
TEST(ExclusiveWrite, ATakenNameGetsTheNextSuffixAndTheOldFileStays) {
  TempDir dir;
  dir.write("t.json", "first");
  dir.write("t_2.json", "second");
  EXPECT_EQ(files::create_new_file(dir.file("t.json"), "third"), dir.file("t_3.json"));
  EXPECT_EQ(dir.read("t.json"), "first");
  EXPECT_EQ(dir.read("t_2.json"), "second");
  EXPECT_EQ(dir.read("t_3.json"), "third");
}

// A check that followed the link would find no target and call the name free, and writing would
// then create "elsewhere".
TEST(ExclusiveWrite, ADanglingLinkCountsAsTakenAndItsTargetIsNotCreated) {
  TempDir dir;
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("t.json").c_str()), 0);
  EXPECT_EQ(files::create_new_file(dir.file("t.json"), "x"), dir.file("t_2.json"));
  EXPECT_FALSE(dir.exists("elsewhere"));
}

// Without an extension the suffix goes at the end. A missing folder is an error, not a taken name,
// so no further suffix can help.
TEST(ExclusiveWrite, ANameWithoutSuffixAndAMissingFolder) {
  TempDir dir;
  dir.write("plain", "a");
  EXPECT_EQ(files::create_new_file(dir.file("plain"), "b"), dir.file("plain_2"));
  try {
    files::create_new_file(dir.file("missing/t.json"), "x");
    FAIL() << "a missing folder must raise";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.kind(), platform::ErrorKind::OSError);
  }
}

}  // namespace
