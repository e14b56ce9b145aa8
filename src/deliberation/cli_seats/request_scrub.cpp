/*
 * Passes outgoing texts one by one through a hook obtained from the host's scrub module. The
 * caller gets the full list or an exception, since a failure on one text abandons those already
 * scrubbed.
 */
#include "deliberation/cli_seats/request_scrub.h"

#include <exception>

#include "platform/host/host.h"

namespace deliberation::cli_seats {

using platform::Array;
using platform::Error;
using platform::ErrorKind;
using platform::Value;

namespace {

// The two Unicode kinds are listed because Python derives them from ValueError, while the kinds
// here compare as separate values.
bool is_value_error(const Error& e) {
  return e.kind() == ErrorKind::ValueError || e.kind() == ErrorKind::UnicodeEncodeError ||
         e.kind() == ErrorKind::UnicodeDecodeError;
}

Array scrub_all(const Array& texts) {
  platform::Host& host = platform::host();
  Value module = host.import_module(SCRUB_MODULE);
  Value channel_hook = host.get_attr(module, "channel_hook");
  Value hook = host.call(channel_hook, Array{Value(PROVIDER_REQUEST_CHANNEL)});
  Array scrubbed;
  scrubbed.reserve(texts.size());
  for (const Value& t : texts) scrubbed.push_back(host.call(hook, Array{t.truthy() ? t : Value("")}));
  return scrubbed;
}

}  // namespace

Array provider_request_scrub(const Array& texts) {
  try {
    return scrub_all(texts);
  } catch (const Error& e) {
    // Fatal and value errors leave unchanged. Other failures fall out of the handlers to the throw
    // below, which a successful scrub never reaches because it has already returned.
    if (e.is_fatal() || is_value_error(e)) throw;
  } catch (const std::exception&) {
  }
  // The replaced failure is not named: it may quote the texts being scrubbed.
  throw Error(ErrorKind::ValueError, SCRUBBER_UNAVAILABLE);
}

}  // namespace deliberation::cli_seats
