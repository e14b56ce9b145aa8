// A temporary HOME for the command-line seat tests, restored afterwards, with helpers to
// read the logs the seats write under it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_host.h"

namespace cli_testing {

class CliHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kd-cli-home-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    if (const char* h = getenv("HOME")) saved_home_ = h;
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_)
      setenv("HOME", saved_home_->c_str(), 1);
    else
      unsetenv("HOME");
    std::filesystem::remove_all(home_);
  }

  std::string logs_dir() const { return home_ + "/.kestrow/logs"; }
  std::vector<std::string> log_lines(const std::string& name) const {
    std::ifstream in(logs_dir() + "/" + name, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testing_support::ScopedFakeHost host_;
  std::string home_;
  std::optional<std::string> saved_home_;
};

}  // namespace cli_testing
