// A temporary HOME for the command-line seat tests, restored afterwards, with helpers to
// read the logs the seats write under it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace cli_testing {

class CliHome : public ::testing::Test {
 protected:
  std::string logs_dir() const { return home_ + "/.kestrow/logs"; }
  std::vector<std::string> log_lines(const std::string& name) const {
    std::istringstream in(home_dir_.read(".kestrow/logs/" + name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  testing_support::ScopedFakeHost host_;
  // Declared before the variable so that HOME is put back before the folder goes.
  testing_support::TempDir home_dir_{"kd-cli-home"};
  std::string home_ = home_dir_.path();
  testing_support::ScopedEnv home_env_{"HOME", home_};
};

}  // namespace cli_testing
