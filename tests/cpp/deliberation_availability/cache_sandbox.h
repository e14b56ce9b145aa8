// A temporary data directory for cache tests: the module's MODEL_AVAILABILITY_FILE is
// pointed at a file inside it through the fake host, as a host test's monkeypatch would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace availability_testing {

inline constexpr const char* CACHE_FILE = ".kestrow/model_availability.json";

class CacheSandbox : public ::testing::Test {
 protected:
  void SetUp() override { host_->replace("MODEL_AVAILABILITY_FILE", platform::Value(path_)); }

  const std::string& path() const { return path_; }
  bool file_exists() const { return dir_.exists(CACHE_FILE); }
  std::string file() const { return dir_.read(CACHE_FILE); }
  void put_file(const std::string& content) const { dir_.write(CACHE_FILE, content); }

  testing_support::ScopedFakeHost host_;
  testing_support::TempDir dir_{"kd-availability"};
  std::string root_ = dir_.path();
  std::string path_ = dir_.file(CACHE_FILE);
};

}  // namespace availability_testing
