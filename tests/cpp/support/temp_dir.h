// A temporary folder that is removed with everything in it when the test ends, and an
// environment variable that is put back as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// Writes `content` to `path` as bytes, replacing what was there.
void write_file(const std::filesystem::path& path, const std::string& content);

class TempDir {
 public:
  // A fresh folder named "<prefix>-XXXXXX" in the system's temporary folder; throws when
  // none can be made.
  explicit TempDir(const std::string& prefix = "kd-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes a file, making the folders above it first.
  void write(const std::string& relative, const std::string& content) const;
  // The file's bytes; empty when it cannot be read.
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string path_;
};

// Sets `name` to `value`, or unsets it for nullopt, until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace testing_support
