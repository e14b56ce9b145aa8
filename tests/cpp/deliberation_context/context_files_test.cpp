// The context subsystem through its C++ interface, with the host's services as fakes.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "deliberation/context/context_files.h"
#include "deliberation/context/private_space.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace ctx = deliberation::context;
using platform::Array;
using platform::Map;
using platform::Value;
using testing_support::fake_function;

namespace {

// Binary mode writes the bytes unchanged, which the invalid UTF-8 test needs. The stream is a
// temporary, so the file is closed and complete when the function returns.
void write_file(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The host modules the preparation loads: no workspaces, and a redactor that upper-cases.
void add_services(testing_support::FakeHost& host, std::vector<std::string>* redacted_inputs) {
  host.add_module("ai.frontend.paths", Map{{"load_workspaces", fake_function([](const Array&, const Map&) {
                                              return Value::list();
                                            })}});
  host.add_module("ai.pii_redact", Map{{"redact", fake_function([redacted_inputs](const Array& args, const Map&) {
                                          redacted_inputs->push_back(args.at(0).as_str());
                                          std::string out = args.at(0).as_str();
                                          for (char& c : out) c = static_cast<char>(std::toupper(c));
                                          return Value(Map{{"redacted", Value(out)}});
                                        })}});
}

}  // namespace

// Works on the path text alone. "/a/b/../c" counts as inside "/a/b" because ".." is not resolved,
// and "/a/bc" does not because whole components are compared. A trailing slash on the directory
// makes the match fail, so roots have to be given without one.
TEST(ContextWithinDir, ComparesComponentsWithoutResolving) {
  EXPECT_TRUE(ctx::within_dir("/a/b", "/a/b"));
  EXPECT_TRUE(ctx::within_dir("/x", "/"));
  EXPECT_TRUE(ctx::within_dir("/a/b/../c", "/a/b"));
  EXPECT_FALSE(ctx::within_dir("/a/bc", "/a/b"));
  EXPECT_FALSE(ctx::within_dir("/a/b/c", "/a/b/"));
  EXPECT_FALSE(ctx::within_dir("a/b", "/a"));
}

// Whatever cannot be judged counts as private: unknown roots, a path containing a NUL byte, or a
// path or root that is not a string. An empty root list is different from unknown roots, since it
// means that nothing is private.
TEST(ContextMembership, FailsClosed) {
  EXPECT_TRUE(ctx::in_private_space("/tmp/x", std::nullopt));
  EXPECT_FALSE(ctx::in_private_space("/tmp/x", ctx::RootTexts{}));
  // The length is given because the literal would otherwise end at the NUL. The path has 8 bytes,
  // and the answer is true although the root list is empty.
  EXPECT_TRUE(ctx::in_private_space(std::string_view("/tmp/a\0b", 8), ctx::RootTexts{}));
  EXPECT_TRUE(ctx::in_private_space(Value(42), Value::list()));
  EXPECT_TRUE(ctx::in_private_space(Value("/tmp/x"), Value::list({Value(1)})));
}

TEST(ContextFiles, PersonalFolderIsWithheldAndOthersRedactedAndCapped) {
  testing_support::TempDir dir;
  // HOME has to be set before the roots are asked for, because the personal folder is derived from
  // it.
  testing_support::ScopedEnv home("HOME", dir.path());
  testing_support::ScopedFakeHost host;
  std::vector<std::string> inputs;
  add_services(*host, &inputs);

  const std::string personal = dir.path() + "/.kestrow/personal";
  // Checked before the folder is created: the root is listed even while it does not exist. It is
  // the only one because the fake reports no workspaces.
  ASSERT_EQ(ctx::private_space_roots(), ctx::PrivateRootList(ctx::RootTexts{personal}));
  ASSERT_EQ(::mkdir((dir.path() + "/.kestrow").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(personal.c_str(), 0700), 0);
  write_file(personal + "/p.txt", "private");
  // The last byte is not valid UTF-8, so the source has 4 bytes but cannot be decoded as it
  // stands.
  write_file(dir.path() + "/a.txt", "abc\xff");

  ctx::PreparedContextFiles out = ctx::prepare_context_files(Value(personal + "/p.txt, " + dir.path() + "/a.txt"));
  // Only the second file reached the redactor, so the private text was never handed over. The bad
  // byte had already become U+FFFD by then.
  EXPECT_EQ(inputs, std::vector<std::string>{"abc\xEF\xBF\xBD"});
  const Array& files = out.evidence.get("files").as_array();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].get("reason"), Value("private_space"));
  EXPECT_EQ(files[1].get("status"), Value("included"));
  EXPECT_EQ(files[1].get("source_bytes"), Value(4));
  // Counts characters: three letters and U+FFFD make 4, although they take 6 bytes in UTF-8.
  EXPECT_EQ(files[1].get("included_chars"), Value(4));
  EXPECT_NE(out.block.find("### " + personal + "/p.txt\n[private space \u2014 content withheld]\n\n### "),
            std::string::npos);
  // Eight bytes cover the closing bracket, the line feed, three letters and the three bytes of
  // U+FFFD. The capitals show that the block holds the redacted text.
  EXPECT_EQ(out.block.substr(out.block.size() - 8), "]\nABC\xEF\xBF\xBD");
}

TEST(ContextFiles, GuardedReadRefusesAnOpenedFileInsideTheRoots) {
  testing_support::TempDir dir;
  write_file(dir.path() + "/f", "x");
  // Reading goes through a symbolic link, so the path asked for differs from the file that is
  // opened.
  ASSERT_EQ(::symlink((dir.path() + "/f").c_str(), (dir.path() + "/link").c_str()), 0);
  try {
    ctx::read_context_source(dir.path() + "/link", ctx::RootTexts{dir.path()});
    FAIL() << "no refusal";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.kind(), platform::ErrorKind::PrivateSpaceRefused);
    // The error names the path the caller gave, not the target of the link.
    EXPECT_EQ(std::string(e.what()), dir.path() + "/link");
  }
  // With an unrelated root the same link is followed and read, so the refusal above comes from the
  // roots and not from the link.
  EXPECT_EQ(ctx::read_context_source(dir.path() + "/link", ctx::RootTexts{"/nowhere"}), "x");
}
