// The Google adapter for the Gemini API (format "google", an API key) and Vertex AI
// (format "vertex_ai", Google Cloud credentials): the client form or the REST form.
#include <algorithm>
#include <string>

#include "deliberation/calls/api_adapters.h"
#include "deliberation/calls/api_transport.h"
#include "deliberation/calls/api_vertex_auth.h"
#include "deliberation/core/sentinel.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

constexpr const char* GEMINI_DEFAULT_BASE = "https://generativelanguage.googleapis.com";
// A floor for the client form alone: google_adapter sends 1024 for a max_tokens of 200 and leaves
// 4000 as it is, while rest_form sends max_tokens unchanged.
constexpr long long MIN_CLIENT_OUTPUT_TOKENS = 1024;

// Both forms share this body. It holds a single user turn, so the caller must already have joined
// the system prompt into `combined`.
Value request_body(const std::string& combined, long long max_output_tokens) {
  return Value(Map{
      {"contents", Value::list({Value(Map{{"role", Value("user")},
                                          {"parts", Value::list({Value(Map{{"text", Value(combined)}})})}})})},
      {"generationConfig", Value(Map{{"maxOutputTokens", Value(max_output_tokens)}, {"temperature", Value(0.7)}})},
  });
}

// A model may come with or without its prefix: "abc" and "models/abc" both give "models/abc".
std::string model_path(const std::string& model) {
  return text::starts_with(model, "models/") ? model : "models/" + model;
}

// The client form's endpoint: the seat's api_url, else the library's base-URL variable,
// else the vendor's own.
std::string gemini_url(const ApiCall& call) {
  // A configured api_url is the whole endpoint: no model path or ":generateContent" is added to
  // it.
  std::string url = config_text_if_truthy(call.config, "api_url");
  if (!url.empty()) return url;
  std::string base = without_trailing_slashes(platform::files::getenv("GOOGLE_GEMINI_BASE_URL").value_or(""));
  if (base.empty()) base = GEMINI_DEFAULT_BASE;
  return base + "/v1beta/" + model_path(call.effective_model) + ":generateContent";
}

std::string vertex_url(const ApiCall& call, const VertexSetup& v) {
  std::string url = config_text_if_truthy(call.config, "api_url");
  if (!url.empty()) return url;
  std::string base = without_trailing_slashes(platform::files::getenv("GOOGLE_VERTEX_BASE_URL").value_or(""));
  // The global location has a host without a region prefix, while "us-central1" gives a host
  // starting with "us-central1-aiplatform". The path below names the location in both cases.
  if (base.empty())
    base = v.location == "global" ? "https://aiplatform.googleapis.com"
                                  : "https://" + v.location + "-aiplatform.googleapis.com";
  return base + "/v1beta1/projects/" + v.project + "/locations/" + v.location + "/publishers/google/" +
         model_path(call.effective_model) + ":generateContent";
}

// The library's `text`: the text parts of the first candidate joined, or null when it has
// none.
Value reply_text(const Value& reply) {
  const Value& candidates = reply.get("candidates");
  if (!candidates.is_sequence() || candidates.as_array().empty()) return Value();
  const Value& parts = candidates.as_array()[0].get("content").get("parts");
  if (!parts.is_sequence()) return Value();
  // Tells an empty text from no text: one part with "" makes the reply "", while no usable part
  // gives null, which google_adapter turns into a sentinel.
  bool any = false;
  std::string out;
  for (const Value& part : parts.as_array()) {
    const Value& t = part.get("text");
    // Parts flagged as thought are the model's reasoning and not its answer, so a reply made of
    // them alone counts as having no text.
    if (!t.is_str() || part.get("thought").truthy()) continue;
    any = true;
    out += t.as_str();
  }
  return any ? Value(std::move(out)) : Value();
}

std::string finish_reason(const Value& reply) {
  const Value& candidates = reply.get("candidates");
  if (!candidates.is_sequence() || candidates.as_array().empty()) return "UNKNOWN";
  const Value& reason = candidates.as_array()[0].get("finishReason");
  if (reason.is_null()) return "UNKNOWN";
  return reason.is_str() ? reason.as_str() : text::str_of(reason);
}

// Stricter than reply_text: it takes the first part's text only, and a missing key or empty list
// throws a VendorFailure from subscript instead of giving null.
Value rest_form(const AdapterCall& a, const std::string& combined) {
  const ApiCall& call = a.call;
  Post post;
  post.url = config_text(call.config, "api_url");
  // The key goes into the query as the Gemini API's REST form takes it; the branch masks
  // both key and URL in every error text.
  if (!a.api_key.empty()) post.url += "?key=" + a.api_key;
  post.headers = {{"Content-Type", "application/json"}};
  post.body = json_body(request_body(combined, call.max_tokens));
  post.timeout_seconds = a.timeout_seconds;
  post.cancel = call.cancel;
  Value reply = plain_json_post(post);
  // `parts` holds the content object here; its "parts" list is taken in the next statement.
  const Value& parts = subscript(subscript(subscript(reply, "candidates"), 0), "content");
  return subscript(subscript(subscript(parts, "parts"), 0), "text");
}

}  // namespace

// Transport and credential failures leave as VendorFailure. Two outcomes are returned as sentinel
// values instead: no Vertex project, and a successful reply without text.
Value google_adapter(const AdapterCall& a) {
  const ApiCall& call = a.call;
  std::string combined = a.sys_prompt + "\n\n" + call.prompt;
  if (!call.client_forms) return rest_form(a, combined);

  Post post;
  post.timeout_seconds = a.timeout_seconds;
  post.cancel = call.cancel;
  if (call.fmt == "vertex_ai") {
    // Must run before vertex_access_token, which reads the environment variable that this call may
    // set.
    VertexSetup v = prepare_vertex(call.config);
    if (v.project.empty()) return Value(core::sentinel("vertex error: no GCP project found in config, env, or credentials"));
    // Each Vertex call requests a new token; none is kept between calls. The token and the file's
    // secrets are added to a.secrets for masking.
    std::string token = vertex_access_token(a.timeout_seconds, call.cancel, a.secrets);
    post.url = vertex_url(call, v);
    post.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
  } else {
    post.url = gemini_url(call);
    // The client form carries the key in a header, so unlike in rest_form it is not part of the
    // URL.
    post.headers = {{"x-goog-api-key", a.api_key}, {"Content-Type", "application/json"}};
  }
  long long effective_max = std::max<long long>(MIN_CLIENT_OUTPUT_TOKENS, call.max_tokens);
  post.body = json_body(request_body(combined, effective_max));
  Value reply = client_json_post(post, ClientFamily::Genai);
  Value t = reply_text(reply);
  if (!t.is_null()) return t;
  // The text names the seat, or the model when no name is configured, and shows the raised limit
  // that was really sent, not call.max_tokens.
  std::string name = config_text(call.config, "name", call.effective_model);
  return Value(core::sentinel(name + " error: empty text response (finish_reason=" + finish_reason(reply) +
                              ", max_tokens=" + std::to_string(effective_max) + ")"));
}

}  // namespace deliberation::calls
