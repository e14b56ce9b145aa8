#include "deliberation/cli_seats/jsonl_log.h"

#include <exception>
#include <string>

#include "platform/files/files.h"
#include "platform/json/json.h"

namespace deliberation::cli_seats {

namespace files = platform::files;

void append_log_record(std::string_view file_name, const platform::Value& record) {
  try {
    std::string folder = files::join({files::home_dir(), ".kestrow", "logs"});
    files::makedirs(folder);
    std::string line = platform::json::dumps(record);
    line += '\n';
    files::append_line(files::join(folder, file_name), line);
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
  } catch (const std::exception&) {
    // Out of memory or the like: the log is not worth failing a seat call for.
  }
}

}  // namespace deliberation::cli_seats
