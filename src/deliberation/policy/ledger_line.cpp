/*
 * Turns the record into text before any of it is written, so a failed serialisation leaves no
 * partial line.
 */
#include "deliberation/policy/ledger_line.h"

#include "platform/files/files.h"
#include "platform/files/locked_file.h"
#include "platform/json/json.h"

namespace deliberation::policy {

void append_json_line(const std::string& path, const platform::Value& record) {
  namespace files = platform::files;
  files::makedirs(files::parent(path));
  std::string line;
  try {
    line = platform::json::dumps_line(record);
  } catch (const platform::Error& e) {
    if (!e.is_fatal()) files::append_on_own_line(path, "");  // the file is opened first
    throw;
  }
  // Joined before the append, so the record and its line end go out in one call.
  line += '\n';
  files::append_on_own_line(path, line);
}

}  // namespace deliberation::policy
