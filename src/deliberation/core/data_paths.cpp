#include "deliberation/core/data_paths.h"

namespace deliberation::core {

std::string pure_path(std::initializer_list<std::string_view> parts) {
  std::string anchor;
  std::vector<std::string_view> components;
  for (std::string_view part : parts) {
    if (!part.empty() && part.front() == '/') {
      // An absolute part restarts the path; exactly two leading slashes stay two.
      components.clear();
      anchor = (part.size() >= 2 && part[1] == '/' && (part.size() == 2 || part[2] != '/')) ? "//" : "/";
    }
    size_t i = 0;
    while (i <= part.size()) {
      size_t j = part.find('/', i);
      if (j == std::string_view::npos) j = part.size();
      std::string_view c = part.substr(i, j - i);
      if (!c.empty() && c != ".") components.push_back(c);
      i = j + 1;
    }
  }
  std::string out = anchor;
  for (size_t k = 0; k < components.size(); ++k) {
    if (k) out += '/';
    out += components[k];
  }
  return out.empty() ? "." : out;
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
  p.attest_script = pure_path({private_root, "scripts", "attest-deliberation-mvp.js"});
  p.attest_out_dir = pure_path({home, ".kestrow", "evidence"});
  // os.path.join(home, ".kestrow", "model_availability.json"): plain text, not normalised.
  std::string h = home;
  if (!h.empty() && h.back() != '/') h += '/';
  p.model_availability_file = h + ".kestrow/model_availability.json";
  return p;
}

}  // namespace deliberation::core
