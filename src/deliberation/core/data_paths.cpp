/*
 * Builds the engine's data locations as text from a home directory and a private root. Nearly
 * every entry goes through pure_path, which joins the parts first and normalises the result after,
 * so a stray slash or "." in the home text is gone from those paths.
 */
#include "deliberation/core/data_paths.h"

#include "platform/files/files.h"

namespace deliberation::core {

std::string pure_path(std::initializer_list<std::string_view> parts) {
  return platform::files::normpath(platform::files::join(parts));
}

DataPaths form_data_paths(const std::string& home, const std::string& private_root) {
  DataPaths p;
  p.deliberation_dir = pure_path({home, ".kestrow", "deliberations"});
  p.models_config = pure_path({home, ".kestrow", "models.json"});
  p.hosted_models_config = pure_path({home, ".kestrow", "secrets", "hosted-models.json"});
  p.policy_file = pure_path({home, ".kestrow", "deliberation.policy.yaml"});
  p.premium_spend_file = pure_path({home, ".kestrow", "premium_spend.jsonl"});
  p.binding_memory_dir = pure_path({home, ".claude", "projects", "-root", "memory"});
  p.portfolio_anchors_config_path = pure_path({home, ".kestrow", "social_target_ventures.json"});
  p.private_anchors_config_path = pure_path({home, ".kestrow", "private", "portfolio_anchors.json"});
  p.grok_usage_log = pure_path({home, ".kestrow", "logs", "grok_usage.jsonl"});
  // The one entry built on private_root instead of home. start_up tries to make that root absolute
  // before passing it in, so the script is still found after the working folder changes.
  p.attest_script = pure_path({private_root, "scripts", "attest-deliberation-mvp.js"});
  p.attest_out_dir = pure_path({home, ".kestrow", "evidence"});
  // os.path.join: plain text, not normalised.
  p.model_availability_file = platform::files::join({home, ".kestrow", "model_availability.json"});
  return p;
}

}  // namespace deliberation::core
