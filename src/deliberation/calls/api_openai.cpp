// The OpenAI-compatible chat-completions adapter (DeepSeek arrives here too): the client
// form with its one retry without temperature and the `codex` fallback, or the plain
// HTTPS form.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "deliberation/calls/api_adapters.h"
#include "deliberation/calls/api_transport.h"
#include "deliberation/cli_seats/retry.h"
#include "deliberation/core/sentinel.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace text = platform::text;
using platform::Array;
using platform::Map;
using platform::Value;

namespace {

constexpr const char* DEFAULT_COMPLETIONS_URL = "https://api.openai.com/v1/chat/completions";

// The client's APIError family: every kind its requests raise for a vendor or network
// failure.
constexpr std::array<std::string_view, 12> API_ERROR_FAMILY = {
    "APIError",         "APIStatusError",  "APIConnectionError", "APITimeoutError",
    "APIResponseValidationError", "BadRequestError", "AuthenticationError", "PermissionDeniedError",
    "NotFoundError",    "ConflictError",   "UnprocessableEntityError", "RateLimitError",
};

// Decides whether a failure may go to the `codex` fallback. A 503 arrives as InternalServerError
// and qualifies; a KeyError from a reply of the wrong shape does not.
bool in_api_error_family(const std::string& kind) {
  if (kind == "InternalServerError") return true;
  for (std::string_view k : API_ERROR_FAMILY)
    if (k == kind) return true;
  return false;
}

// The temperature is left out for the plain form, for limited calls and for the retry after a
// BadRequestError.
Value request_body(const AdapterCall& a, bool with_temperature) {
  const ApiCall& call = a.call;
  Value messages = Value::list({Value(Map{{"role", Value("system")}, {"content", Value(a.sys_prompt)}}),
                                Value(Map{{"role", Value("user")}, {"content", Value(call.prompt)}})});
  Map body{{"model", Value(call.effective_model)},
           {"messages", std::move(messages)},
           {"max_completion_tokens", Value(static_cast<long long>(call.max_tokens))}};
  if (with_temperature) body.set("temperature", Value(0.7));
  return Value(std::move(body));
}

// choices[0].message.content; the client form reads an absent content as null.
Value reply_content(const Value& reply, bool client_form) {
  // A missing "choices", an empty list or a missing "message" throws from subscript in both forms.
  // Only an absent "content" is treated differently.
  const Value& message = subscript(subscript(subscript(reply, "choices"), 0), "message");
  if (client_form && message.is_map() && !message.as_map().contains("content")) return Value();
  return subscript(message, "content");
}

// The `codex` command line answers for a rate-limited or failing `codex` seat.
Value codex_fallback(const AdapterCall& a, const std::string& codex_path) {
  const ApiCall& call = a.call;
  bool no_path_access = call.config.get("no_path_access").truthy();
  // A replacement registered with the host under this name takes the call instead of the built-in
  // function. It gets the two prompts by position and the rest by keyword, with no_path_access
  // passed only when it is true.
  if (std::optional<Value> replaced = platform::host().replaced("_call_cli_with_retry")) {
    Map kwargs{{"cli_path", Value(codex_path)}, {"cli_command", Value("codex")}, {"model", Value(call.effective_model)}};
    if (no_path_access) kwargs.set("no_path_access", Value(true));
    return platform::host().call(*replaced, Array{Value(call.prompt), Value(a.sys_prompt)}, kwargs);
  }
  cli_seats::CliCallArgs args;
  args.prompt = Value(call.prompt);
  args.system_prompt = Value(a.sys_prompt);
  args.cli_path = Value(codex_path);
  args.cli_command = Value("codex");
  args.model = Value(call.effective_model);
  args.no_path_access = Value(no_path_access);
  return cli_seats::call_cli_with_retry(args);
}

}  // namespace

Value openai_adapter(const AdapterCall& a) {
  const ApiCall& call = a.call;
  // Limited calls go through the client form or not at all, so this returns before any request is
  // built.
  if (a.limited && !call.client_forms)
    return Value(core::sentinel("bounded API SDK unavailable; no fallback attempted"));
  std::string api_url = config_text(call.config, "api_url", DEFAULT_COMPLETIONS_URL);
  Post post;
  post.headers = {{"Authorization", "Bearer " + a.api_key}, {"Content-Type", "application/json"}};
  post.timeout_seconds = a.timeout_seconds;
  post.cancel = call.cancel;
  if (!call.client_forms) {
    // The plain form posts to api_url exactly as configured, without the path handling of the
    // client form below.
    post.url = api_url;
    post.body = json_body(request_body(a, false));
    return reply_content(plain_json_post(post), false);
  }
  // Removing the path and adding it again lets api_url be either a base or a full endpoint: one
  // ending in "/v1/" and one ending in "/v1/chat/completions" both end as "/v1/chat/completions".
  post.url = without_trailing_slashes(text::replace(api_url, "/chat/completions", "")) + "/chat/completions";
  // Limited calls omit the temperature from the start, because they get no second attempt without
  // it.
  post.body = json_body(request_body(a, !a.limited));
  try {
    // The reply is read inside the try as well, so a KeyError or IndexError from its shape reaches
    // the handler, matches neither case and is thrown on unchanged.
    return reply_content(client_json_post(post, ClientFamily::Sdk), true);
  } catch (const VendorFailure& f) {
    // Keeps a limited call to one request: neither the retry nor the fallback may run.
    if (a.limited) throw;
    const std::string& kind = f.error().kind;
    // The status alone decides, not the message, so every 400 is tried again. A failure of this
    // second request leaves the function from inside the handler and does not reach the `codex`
    // check below.
    if (kind == "BadRequestError") {
      // Some models refuse a temperature: once more without it, and whatever that gives.
      post.body = json_body(request_body(a, false));
      return reply_content(client_json_post(post, ClientFamily::Sdk), true);
    }
    // Rate limits, time-outs, connection errors and server errors get here. Only the `codex` seat
    // has a command line to fall back on, and direct_api rules it out.
    if (in_api_error_family(kind) && !call.direct_api && call.model_id == "codex") {
      // Without a `codex` program on the path, the original failure is thrown on by the last
      // statement.
      if (std::optional<std::string> codex = platform::files::which("codex")) return codex_fallback(a, *codex);
    }
    throw;
  }
}

}  // namespace deliberation::calls
