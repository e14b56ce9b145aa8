/*
 * Merges a caller's fields with a time stamp into one JSON line and appends it to the named log,
 * all inside one fail-soft block.
 */
#include "deliberation/cli_seats/jsonl_log.h"

#include "deliberation/core/fail_soft.h"

#include <string>

#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/json/json.h"

namespace deliberation::cli_seats {

namespace files = platform::files;
using platform::Map;
using platform::Value;

void append_stamped_record(std::string_view file_name, const Map& fields) {
  // The log is not worth failing a seat call for.
  core::quietly([&] {
    std::string folder = files::join({files::home_dir(), ".kestrow", "logs"});
    // Repeated for each record, so a folder removed while the process runs is made again.
    files::makedirs(folder);
    Map record{{"ts", Value(platform::clock::utc_stamp())}};
    for (const auto& [key, value] : fields) record.set(key, value);
    std::string line = platform::json::dumps(Value(std::move(record)));
    // The line feed ends the record; without it the next append would continue on the same line.
    line += '\n';
    files::append_line(files::join(folder, file_name), line);
  });
}

}  // namespace deliberation::cli_seats
