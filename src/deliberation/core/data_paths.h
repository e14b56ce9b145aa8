// The main data paths, fixed once at start-up from the home directory of that moment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace deliberation::core {

struct DataPaths {
  std::string deliberation_dir;               // ~/.kestrow/deliberations
  std::string models_config;                  // ~/.kestrow/models.json
  std::string hosted_models_config;           // ~/.kestrow/secrets/hosted-models.json
  std::string policy_file;                    // ~/.kestrow/deliberation.policy.yaml
  std::string premium_spend_file;             // ~/.kestrow/premium_spend.jsonl
  std::string binding_memory_dir;             // ~/.claude/projects/-root/memory
  std::string portfolio_anchors_config_path;  // ~/.kestrow/social_target_ventures.json
  std::string private_anchors_config_path;    // ~/.kestrow/private/portfolio_anchors.json
  std::string grok_usage_log;                 // ~/.kestrow/logs/grok_usage.jsonl
  std::string attest_script;                  // $KESTROW_PRIVATE_ROOT/scripts/attest-deliberation-mvp.js
  std::string attest_out_dir;                 // ~/.kestrow/evidence
  std::string model_availability_file;        // ~/.kestrow/model_availability.json, as text
};

inline constexpr std::string_view PANEL_STAGE_PREFIX = "kestrow-panel-stage-";
inline constexpr std::string_view PANEL_STAGE_DEFAULT_ROOT = "/tmp";
inline constexpr std::string_view DEFAULT_PRIVATE_ROOT = "/home/kestrow/kestrow-private";

// Forms every path from `home` and the attestation root (the value of
// KESTROW_PRIVATE_ROOT, or the default when unset). Only forms them: nothing is opened.
DataPaths form_data_paths(const std::string& home, const std::string& private_root);

// A path as pathlib writes it: components joined by "/", empty and "." components
// dropped, a trailing slash dropped, a leading "//" kept; "" gives ".".
std::string pure_path(std::initializer_list<std::string_view> parts);

}  // namespace deliberation::core
