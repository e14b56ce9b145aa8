// A temporary HOME, an empty PATH folder and no vendor key variables, for the registry's
// tests; start-up's data paths are formed from that HOME. Restores the environment after.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "deliberation/core/module_state.h"

namespace registry_testing {

namespace fs = std::filesystem;

inline const char* const KEY_VARIABLES[] = {"XAI_API_KEY", "GOOGLE_APPLICATION_CREDENTIALS", "OPENAI_API_KEY",
                                           "ANTHROPIC_API_KEY"};

class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "kd-registry-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    home_ = root_ / "home";
    bin_ = root_ / "bin";
    fs::create_directories(home_ / ".kestrow" / "secrets");
    fs::create_directories(bin_);
    save("HOME");
    save("PATH");
    for (const char* k : KEY_VARIABLES) save(k);
    setenv("HOME", home_.c_str(), 1);
    setenv("PATH", bin_.c_str(), 1);
    for (const char* k : KEY_VARIABLES) unsetenv(k);
    deliberation::core::start_up(platform::Value(600), platform::Value(45));
  }
  ~Sandbox() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& home() const { return home_; }
  const fs::path& bin() const { return bin_; }
  fs::path models_file() const { return home_ / ".kestrow" / "models.json"; }
  fs::path hosted_file() const { return home_ / ".kestrow" / "secrets" / "hosted-models.json"; }

  static void write(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
  }
  // A stand-in tool in `folder` (default: the PATH folder), executable or not.
  fs::path tool(const std::string& name, bool executable = true, std::optional<fs::path> folder = std::nullopt) {
    fs::path p = (folder ? *folder : bin_) / name;
    write(p, "#!/bin/sh\nexit 0\n");
    chmod(p.c_str(), executable ? 0755 : 0644);
    return p;
  }

 private:
  void save(const char* name) {
    const char* v = std::getenv(name);
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }

  fs::path root_, home_, bin_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace registry_testing
