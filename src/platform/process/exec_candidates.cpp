/*
 * Builds the ordered list of paths to try for a program name, leaving it to the caller to find out
 * which one starts.
 */
#include "platform/process/exec_candidates.h"

#include "platform/files/files.h"

namespace platform::process {

namespace {

// os.defpath
constexpr const char* kDefaultPath = "/bin:/usr/bin";

std::optional<std::string> path_of(const std::optional<std::vector<std::string>>& env) {
  if (!env) return files::getenv("PATH");
  // The first PATH entry, the one the child's own getenv would see.
  for (const auto& entry : *env) {
    // Matching at position 0 only, so "MYPATH=/x" is passed over.
    if (entry.rfind("PATH=", 0) == 0) return entry.substr(5);
  }
  // A given environment without PATH does not fall back to the host's; the caller then uses
  // kDefaultPath.
  return std::nullopt;
}

}  // namespace

std::vector<std::string> exec_candidates(const std::string& name,
                                         const std::optional<std::vector<std::string>>& env) {
  if (name.find('/') != std::string::npos) return {name};
  const std::string path = path_of(env).value_or(kDefaultPath);
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (true) {
    const auto colon = path.find(':', start);
    // For "/a:/b", the last pass has colon at npos, and substr clamps the oversized count to give
    // "/b".
    out.push_back(files::join(std::string_view(path).substr(start, colon - start), name));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

}  // namespace platform::process
