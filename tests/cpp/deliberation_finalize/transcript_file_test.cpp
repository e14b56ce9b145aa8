/*
 * Checks that a transcript is created under a name nobody holds, without replacing or writing
 * through what is already there. A taken name leads to _2, _3 and so on, placed before the
 * extension, and the path really used is returned. Errors other than a taken name are thrown, not
 * answered with another suffix.
 */
#include "deliberation/finalize/transcript_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/host/error.h"
#include "support/temp_dir.h"

namespace fin = deliberation::finalize;
using testing_support::TempDir;

TEST(TranscriptFile, FreeNameGetsASuffixOnlyWhenTaken) {
  TempDir dir;
  const std::string path = dir.file("deliberation_20261226_120000.json");
  EXPECT_EQ(fin::create_under_free_name(path, "one"), path);
  EXPECT_EQ(fin::create_under_free_name(path, "two"), dir.file("deliberation_20261226_120000_2.json"));
  // A dangling link still occupies its name although its target does not exist, so the next
  // attempt moves on to _4.
  ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("deliberation_20261226_120000_3.json").c_str()), 0);
  EXPECT_EQ(fin::create_under_free_name(path, "four"), dir.file("deliberation_20261226_120000_4.json"));
  EXPECT_EQ(dir.read("deliberation_20261226_120000.json"), "one");
  EXPECT_EQ(dir.read("deliberation_20261226_120000_2.json"), "two");
  EXPECT_EQ(dir.read("deliberation_20261226_120000_4.json"), "four");
  // Had the link been followed, the text would have landed here.
  EXPECT_FALSE(dir.exists("nowhere"));
}

TEST(TranscriptFile, NamesWithoutExtensionAndOtherErrors) {
  TempDir dir;
  EXPECT_EQ(fin::create_under_free_name(dir.file("run"), "a"), dir.file("run"));
  EXPECT_EQ(fin::create_under_free_name(dir.file("run"), "b"), dir.file("run_2"));
  // A leading dot does not start an extension, so the suffix goes at the end: ".hidden_2", not
  // "_2.hidden".
  EXPECT_EQ(fin::create_under_free_name(dir.file(".hidden"), "a"), dir.file(".hidden"));
  EXPECT_EQ(fin::create_under_free_name(dir.file(".hidden"), "a"), dir.file(".hidden_2"));
  // A missing folder is not a taken name.
  EXPECT_THROW(fin::create_under_free_name(dir.file("no/such/run.json"), "x"), platform::Error);
}
