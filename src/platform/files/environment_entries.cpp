// A copy of the process environment, for a child that gets a changed one.
#include <unistd.h>

#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/host/environment_lock.h"

extern char** environ;

namespace platform::files {

std::vector<std::string> environment_entries() {
  std::shared_lock<std::shared_mutex> reading(environment_lock());
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

}  // namespace platform::files
