/*
 * Checks how path segments are joined as text and how the fixed set of data file paths is built
 * from a home folder and a private root. Nothing touches the disk, so the folders need not exist.
 */
#include "deliberation/core/data_paths.h"

#include <gtest/gtest.h>

namespace {

using deliberation::core::form_data_paths;
using deliberation::core::pure_path;

// Empty and "." segments and repeated slashes vanish, while ".." and "~" stay because resolving
// them would need the file system. If nothing is left, the result is ".".
TEST(PurePath, JoinsAsPathlibDoes) {
  EXPECT_EQ(pure_path({"/h", ".kestrow", "models.json"}), "/h/.kestrow/models.json");
  EXPECT_EQ(pure_path({"/h/", ".kestrow"}), "/h/.kestrow");
  EXPECT_EQ(pure_path({"/a//b/./c/", "d"}), "/a/b/c/d");
  // Exactly two leading slashes are kept, as POSIX gives them a special meaning; three or more
  // shrink to one.
  EXPECT_EQ(pure_path({"//net", "x"}), "//net/x");
  EXPECT_EQ(pure_path({"///net", "x"}), "/net/x");
  EXPECT_EQ(pure_path({"", "scripts", "a.js"}), "scripts/a.js");
  EXPECT_EQ(pure_path({"~/root", "scripts"}), "~/root/scripts");
  // An absolute segment discards everything before it.
  EXPECT_EQ(pure_path({"rel", "/abs", "x"}), "/abs/x");
  EXPECT_EQ(pure_path({""}), ".");
  EXPECT_EQ(pure_path({"a/../b"}), "a/../b");
}

TEST(DataPaths, FormedFromHomeAndPrivateRoot) {
  // The trailing slash on the private root must not show up as a double slash in attest_script.
  auto p = form_data_paths("/home/u", "/srv/private/");
  EXPECT_EQ(p.deliberation_dir, "/home/u/.kestrow/deliberations");
  EXPECT_EQ(p.models_config, "/home/u/.kestrow/models.json");
  EXPECT_EQ(p.hosted_models_config, "/home/u/.kestrow/secrets/hosted-models.json");
  EXPECT_EQ(p.policy_file, "/home/u/.kestrow/deliberation.policy.yaml");
  EXPECT_EQ(p.premium_spend_file, "/home/u/.kestrow/premium_spend.jsonl");
  EXPECT_EQ(p.binding_memory_dir, "/home/u/.claude/projects/-root/memory");
  EXPECT_EQ(p.portfolio_anchors_config_path, "/home/u/.kestrow/social_target_ventures.json");
  // Lies under the home folder in spite of its name; the private root given above plays no part in
  // it.
  EXPECT_EQ(p.private_anchors_config_path, "/home/u/.kestrow/private/portfolio_anchors.json");
  EXPECT_EQ(p.grok_usage_log, "/home/u/.kestrow/logs/grok_usage.jsonl");
  EXPECT_EQ(p.attest_script, "/srv/private/scripts/attest-deliberation-mvp.js");
  EXPECT_EQ(p.attest_out_dir, "/home/u/.kestrow/evidence");
  EXPECT_EQ(p.model_availability_file, "/home/u/.kestrow/model_availability.json");
  EXPECT_EQ(form_data_paths("/home/u/", "").model_availability_file, "/home/u/.kestrow/model_availability.json");
  // An empty private root leaves the script path relative, not starting at "/".
  EXPECT_EQ(form_data_paths("/h", "").attest_script, "scripts/attest-deliberation-mvp.js");
}

}  // namespace
