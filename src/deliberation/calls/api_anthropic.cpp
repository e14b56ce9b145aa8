// The Anthropic Messages adapter: the client form or the plain HTTPS form, one request,
// no temperature, no retry.
#include <string>

#include "deliberation/calls/api_adapters.h"
#include "deliberation/calls/api_transport.h"
#include "deliberation/core/sentinel.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

constexpr const char* DEFAULT_MESSAGES_URL = "https://api.anthropic.com/v1/messages";
constexpr const char* NO_TEXT_BLOCK = "[Claude returned no text block]";

// The client form's endpoint: the seat's api_url, else ANTHROPIC_BASE_URL, else the
// vendor's own.
std::string client_url(const Value& config) {
  // api_url is used whole, as the full endpoint, while ANTHROPIC_BASE_URL is only a base that gets
  // the path appended. Its trailing slashes go first so that the join does not double them.
  std::string url = config_text_if_truthy(config, "api_url");
  if (!url.empty()) return url;
  std::string base = without_trailing_slashes(platform::files::getenv("ANTHROPIC_BASE_URL").value_or(""));
  return base.empty() ? DEFAULT_MESSAGES_URL : base + "/v1/messages";
}

// The `text` of every "text" block, in reply order.
std::string joined_text(const Value& reply) {
  // A reply that is no map, or whose content is no list, yields the empty text instead of an
  // error; the adapter then decides what to return for it.
  const Value& content = reply.is_map() ? reply.get("content") : platform::null_value();
  std::string out;
  if (!content.is_sequence()) return out;
  for (const Value& block : content.as_array()) {
    const Value& type = block.get("type");
    // Blocks of other types are skipped, and the remaining texts are joined with no separator:
    // "ab" and "cd" give "abcd".
    if (!type.is_str() || type.as_str() != "text") continue;
    const Value& t = block.get("text");
    if (t.is_str()) out += t.as_str();
  }
  return out;
}

}  // namespace

Value anthropic_adapter(const AdapterCall& a) {
  const ApiCall& call = a.call;
  // The limited mode runs only through the client form. Refusing here, before a request is built,
  // means nothing is sent.
  if (a.limited && !call.client_forms)
    return Value(core::sentinel("bounded API SDK unavailable; no fallback attempted"));
  Value body(Map{
      {"model", Value(call.effective_model)},
      {"max_tokens", Value(static_cast<long long>(call.max_tokens))},
      {"system", Value(a.sys_prompt)},
      {"messages", Value::list({Value(Map{{"role", Value("user")}, {"content", Value(call.prompt)}})})},
  });
  Post post;
  post.headers = {{"x-api-key", a.api_key}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}};
  post.body = json_body(body);
  post.timeout_seconds = a.timeout_seconds;
  post.cancel = call.cancel;
  if (!call.client_forms) {
    // The plain form does not consult ANTHROPIC_BASE_URL: the address is the seat's api_url or the
    // default.
    post.url = config_text(call.config, "api_url", DEFAULT_MESSAGES_URL);
    std::string t = joined_text(plain_json_post(post));
    return Value(t.empty() ? std::string(NO_TEXT_BLOCK) : t);
  }
  post.url = client_url(call.config);
  std::string t = joined_text(client_json_post(post, ClientFamily::Sdk));
  // In limited mode a reply of nothing but white space counts as unusable, so this test has to
  // precede the general one. Outside it, only a wholly empty text is replaced and a blank one is
  // returned as it came.
  if (a.limited && text::strip_view(t).empty()) return Value(core::sentinel("bounded API returned no usable text"));
  return Value(t.empty() ? std::string(NO_TEXT_BLOCK) : t);
}

}  // namespace deliberation::calls
