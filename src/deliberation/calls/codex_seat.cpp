#include "deliberation/calls/codex_seat.h"

#include "deliberation/calls/late_bound.h"
#include "deliberation/cli_seats/call_cli.h"

namespace deliberation::calls {

using platform::Map;
using platform::Value;

Value call_codex_seat(const Attempt& a) {
  const Map& c = config_map(a.config);
  cli_seats::CliCallArgs args;
  args.prompt = a.prompt;
  args.system_prompt = a.system_prompt;
  // The seat's `cli_path` is not this format's: an empty path is looked up by name.
  args.cli_path = c.get_or("codex_path", Value(""));
  args.cli_command = c.get_or("cli_command", Value("codex"));
  args.model = a.effective_model;
  args.no_path_access = Value(a.no_path_access);
  Value images = late::seat_media_images(a.config);
  if (images.truthy()) args.images = std::move(images);
  return late::call_cli_with_retry(args);
}

}  // namespace deliberation::calls
