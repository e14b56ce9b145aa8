/*
 * Checks appending to line-based files, both through the one-call helper and through an open
 * locked file.
 */
#include "platform/files/locked_file.h"

#include <gtest/gtest.h>

#include "platform/host/error.h"
#include "support/temp_dir.h"

namespace files = platform::files;
using testing_support::TempDir;

namespace {

TEST(AppendOnOwnLine, MendsATornLastLine) {
  TempDir dir;
  const std::string path = dir.file("ledger.jsonl");
  files::append_on_own_line(path, "{\"a\": 1}\n");
  // Imitates a write cut off before its newline. The next append must first end that line, or the
  // new record would be glued to the torn one.
  dir.write("ledger.jsonl", dir.read("ledger.jsonl") + "{\"torn");
  files::append_on_own_line(path, "{\"b\": 2}\n");
  EXPECT_EQ(dir.read("ledger.jsonl"), "{\"a\": 1}\n{\"torn\n{\"b\": 2}\n");
}

TEST(LockedAppendFile, ReadsFromTheStartAndAppendsAtTheEnd) {
  TempDir dir;
  dir.write("l.jsonl", "one\n");
  auto f = files::LockedAppendFile::open(dir.file("l.jsonl"));
  EXPECT_EQ(f.read_all(), "one\n");
  f.append("two\n");
  // Reading again after the append starts from the beginning, not from the current position.
  EXPECT_EQ(f.read_all(), "one\ntwo\n");
  f.close();
  EXPECT_THROW(files::LockedAppendFile::open(dir.path()), platform::Error);  // a folder
}

}  // namespace
