/*
 * Runs inside the worker process: turns one JSON packet from standard input into one model call
 * and writes back the reply bytes. The original standard output is the reply channel, so it is
 * duplicated before anything else; then the packet is read and checked, and both descriptor 1 and
 * the host's sys.stdout are pointed at the null device for the call. Stray prints during the call
 * therefore cannot mix with the reply. Failures along the way become sentinel text, which is
 * written through the same saved descriptor.
 */
#include "deliberation/calls/bounded_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "deliberation/calls/bounded_api.h"
#include "deliberation/core/late_bound.h"
#include "deliberation/core/sentinel.h"
#include "platform/files/fd.h"
#include "platform/host/host.h"
#include "platform/json/json.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace fd = platform::files::detail;
using platform::Array;
using platform::Map;
using platform::Value;

namespace {

// These names must match the packet that call_api_with_limits builds; a member added on one side
// alone makes parse_packet refuse every request.
constexpr const char* kPacketMembers[] = {"model_id", "config", "prompt", "system_prompt", "max_tokens", "limits"};

// Reads until end of input or until limit bytes are held, whichever comes first, so an endless
// sender cannot grow the buffer further.
std::string read_input(size_t limit) {
  std::string data;
  char buf[65536];
  while (data.size() < limit) {
    const ssize_t n = ::read(STDIN_FILENO, buf, std::min(sizeof buf, limit - data.size()));
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came; nothing is lost by trying again.
      if (errno == EINTR) continue;
      platform::throw_os_error(errno);
    }
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

Map parse_packet(const std::string& bytes) {
  if (bytes.size() > BOUNDED_API_MAX_PACKET_BYTES) platform::throw_value_error("input bound");
  std::optional<std::string> text = platform::text::decode_utf8_strict(bytes);
  if (!text) platform::throw_value_error("input is not UTF-8");
  Value packet = platform::json::loads(*text);
  if (!packet.is_map()) platform::throw_type_error("packet is not an object");
  Map members = std::move(packet.as_map());
  // Equal counts together with every name present also rule out unknown members.
  if (members.size() != std::size(kPacketMembers)) platform::throw_type_error("packet members");
  for (const char* name : kPacketMembers) {
    if (!members.contains(name)) platform::throw_type_error("packet members");
  }
  return members;
}

// Everything written to descriptor 1 from here on (C, C++ or Python, during the call or at
// exit) goes to the null device; the reply goes to the descriptor saved before.
void silence_stdout() {
  std::fflush(stdout);
  const fd::UniqueFd null = fd::open_or_throw("/dev/null", O_WRONLY);
  // Descriptor 1 is replaced in place and stays open after `null` closes its own descriptor on
  // return.
  if (::dup2(null.get(), STDOUT_FILENO) < 0) platform::throw_os_error(errno);
}

// The host's sys.stdout replaced by a null text stream while `call` runs, then restored.
template <class F>
Value with_host_stdout_silenced(F&& call) {
  platform::Host& h = platform::host();
  const Value sys = h.import_module("sys");
  const Value builtins = h.import_module("builtins");
  const Value setattr = h.get_attr(builtins, "setattr");
  const Value null_stream = h.call(h.get_attr(builtins, "open"), {Value("/dev/null"), Value("w")});
  const Value saved = h.get_attr(sys, "stdout");
  Value result;
  try {
    h.call(setattr, {sys, Value("stdout"), null_stream});
    result = call();
  } catch (...) {
    // The host's stream is put back before the exception goes on, so later host code does not
    // write to a closed one.
    h.call(setattr, {sys, Value("stdout"), saved});
    h.call_method(null_stream, "close", {});
    throw;
  }
  h.call(setattr, {sys, Value("stdout"), saved});
  h.call_method(null_stream, "close", {});
  return result;
}

}  // namespace

// Unpacks the single model and calls the host's _call_model_single with it as the override. The
// direct_api and allow_mcp values are fixed here, matching what the limits contract demands, and
// do not come from the packet. A missing model throws inside the try and so ends as the general
// failure reply.
std::string bounded_api_worker(const Value& model_id, const Value& config, const Value& prompt,
                               const Value& system_prompt, const Value& max_tokens, const Value& limits) {
  try {
    if (!config.is_map()) platform::throw_type_error("config is not a map");
    const Value* model = config.as_map().find("model");
    if (!model) throw platform::Error(platform::ErrorKind::KeyError, "'model'");
    const Value result = core::call_module_operation(
        "_call_model_single", {model_id, config, prompt},
        Map{{"system_prompt", system_prompt},
            {"direct_api", Value(true)},
            {"allow_mcp", Value(false)},
            {"max_tokens", max_tokens},
            {"model_override", *model},
            {"api_limits", limits}});
    // Stripping serves the test only; a reply with text in it is returned with its outer white
    // space.
    if (!result.is_str() || platform::text::strip_view(result.as_str()).empty())
      return core::sentinel("bounded API returned no usable text");
    // Surrogates have no valid UTF-8 form, and the parent process refuses output that is not
    // strict UTF-8.
    if (platform::text::has_surrogate(result.as_str())) return core::sentinel("bounded API worker failed");
    if (result.as_str().size() > BOUNDED_API_MAX_REPLY_BYTES)
      return core::sentinel("bounded API response exceeded byte limit");
    return result.as_str();
  } catch (...) {
    // Any failure, an interruption included, is the worker's one failure reply.
    return core::sentinel("bounded API worker failed");
  }
}

// The saved descriptor is numbered 3 or higher, clear of the standard three, and closes on exec,
// so programs started during the call do not inherit the reply channel.
void bounded_api_stdin_worker() {
  // The standard output the process started with, taken before anything can replace it.
  const int reply_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (reply_fd < 0) platform::throw_os_error(errno);
  const fd::UniqueFd reply(reply_fd);
  std::string payload;
  try {
    // Asking for one byte more than the packet limit lets parse_packet notice an oversized input
    // instead of parsing a cut one.
    const Map packet = parse_packet(read_input(BOUNDED_API_MAX_PACKET_BYTES + 1));
    silence_stdout();
    Value got = with_host_stdout_silenced([&] {
      return Value(bounded_api_worker(packet.get("model_id"), packet.get("config"), packet.get("prompt"),
                                      packet.get("system_prompt"), packet.get("max_tokens"), packet.get("limits")));
    });
    payload = std::move(got.as_str());
  } catch (...) {
    payload = core::sentinel("bounded API worker input failed");
  }
  // Stands outside the try, so a failed write leaves the function as an exception, while input
  // failures still reach the parent as text.
  fd::write_all(reply.get(), payload);
}

}  // namespace deliberation::calls
