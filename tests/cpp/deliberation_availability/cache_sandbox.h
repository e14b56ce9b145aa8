// A temporary data directory for cache tests: the module's MODEL_AVAILABILITY_FILE is
// pointed at a file inside it through the fake host, as a host test's monkeypatch would.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/fake_host.h"

namespace availability_testing {

class CacheSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kd-availability-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    path_ = root_ + "/.kestrow/model_availability.json";
    host_->replace("MODEL_AVAILABILITY_FILE", platform::Value(path_));
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  const std::string& path() const { return path_; }
  bool file_exists() const { return std::filesystem::exists(path_); }
  std::string file() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void put_file(const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    std::ofstream(path_, std::ios::binary) << content;
  }

  testing_support::ScopedFakeHost host_;
  std::string root_;
  std::string path_;
};

}  // namespace availability_testing
