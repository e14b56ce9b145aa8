// A temporary HOME, an empty PATH folder and no vendor key variables, for the registry's
// tests; start-up's data paths are formed from that HOME. Restores the environment after.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <filesystem>
#include <optional>
#include <string>

#include "deliberation/core/module_state.h"
#include "support/temp_dir.h"

namespace registry_testing {

namespace fs = std::filesystem;

inline const char* const KEY_VARIABLES[] = {"XAI_API_KEY", "GOOGLE_APPLICATION_CREDENTIALS", "OPENAI_API_KEY",
                                           "ANTHROPIC_API_KEY"};

class Sandbox {
 public:
  Sandbox() {
    fs::create_directories(home_ / ".kestrow" / "secrets");
    fs::create_directories(bin_);
    for (const char* k : KEY_VARIABLES) unset_keys_.emplace_back(k, std::nullopt);
    deliberation::core::start_up(platform::Value(600), platform::Value(45));
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& home() const { return home_; }
  const fs::path& bin() const { return bin_; }
  fs::path models_file() const { return home_ / ".kestrow" / "models.json"; }
  fs::path hosted_file() const { return home_ / ".kestrow" / "secrets" / "hosted-models.json"; }

  static void write(const fs::path& p, const std::string& content) { testing_support::write_file(p, content); }
  // A stand-in tool in `folder` (default: the PATH folder), executable or not.
  fs::path tool(const std::string& name, bool executable = true, std::optional<fs::path> folder = std::nullopt) {
    fs::path p = (folder ? *folder : bin_) / name;
    write(p, "#!/bin/sh\nexit 0\n");
    chmod(p.c_str(), executable ? 0755 : 0644);
    return p;
  }

 private:
  // The folder is declared first so that the environment is put back before it goes.
  testing_support::TempDir root_{"kd-registry"};
  fs::path home_ = fs::path(root_.path()) / "home";
  fs::path bin_ = fs::path(root_.path()) / "bin";
  testing_support::ScopedEnv home_env_{"HOME", home_.string()};
  testing_support::ScopedEnv path_env_{"PATH", bin_.string()};
  std::deque<testing_support::ScopedEnv> unset_keys_;
};

}  // namespace registry_testing
