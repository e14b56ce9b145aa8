// A copy of the process environment, for a child that gets a changed one.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files/files.h"

extern char** environ;

namespace platform::files {

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return entries;
}

}  // namespace platform::files
