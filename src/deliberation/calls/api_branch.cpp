/*
 * Runs one API seat call from credential to reply. call_api_branch_reply settles the key, format
 * and system text, packs them into an AdapterCall and lets run_adapter pick the vendor adapter or
 * the host's file tool. A non-fatal failure thrown there is reduced to a VendorError, which
 * error_reply turns into a sentinel. The AdapterCall refers to the caller's ApiCall and to a local
 * list of secrets, so it must not outlive that function.
 */
#include "deliberation/calls/api_branch.h"

#include <string>
#include <utility>
#include <vector>

#include "deliberation/calls/api_adapters.h"
#include "deliberation/calls/api_credentials.h"
#include "deliberation/calls/api_error.h"
#include "deliberation/calls/api_transport.h"
#include "deliberation/core/sentinel.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace text = platform::text;
using platform::Array;
using platform::Value;

namespace {

constexpr const char* DEFAULT_SYSTEM_TEXT =
    "You are a helpful assistant. Respond directly to the user's request with plain text only. "
    "Do not call tools or generate function calls.";

// Any failure on the way, as the vendor layer's error: a host exception keeps its own
// class name and text.
VendorError as_vendor_error(const platform::Error& e) {
  // The class name matters beyond display: bounded_api_error looks it up in its table, so a host
  // "RateLimitError" keeps its category.
  std::string kind = e.original() ? e.original()->type_name() : platform::error_kind_name(e.kind());
  return VendorError{std::move(kind), std::nullopt, std::string(e.what())};
}

double limits_timeout(const Value& limits) {
  const Value& t = limits.get("timeout_seconds");
  // A missing or non-numeric limit falls back to the plain time-out.
  return t.is_number() ? t.as_float() : PLAIN_TIMEOUT_SECONDS;
}

Value file_tool_request(const ApiCall& call, const std::string& api_key) {
  platform::Host& host = platform::host();
  Value module = host.import_module("ai.deliberation_file_tools");
  Value request = host.get_attr(module, "request");
  return host.call(request, Array{call.config, Value(api_key), Value(call.effective_model), Value(call.prompt),
                                  Value(call.system_prompt), Value(static_cast<long long>(call.max_tokens))});
}

Value run_adapter(const ApiCall& call, const std::string& fmt, AdapterCall& a) {
  // A file snapshot takes precedence over the format, but a limited call never goes to the file
  // tool and stays with the vendor adapters.
  if (call.config.get("_api_file_snapshot").truthy() && !a.limited) return file_tool_request(call, a.api_key);
  if (fmt == "anthropic") return anthropic_adapter(a);
  if (fmt == "google" || fmt == "vertex_ai") return google_adapter(a);
  // Every format not named above is sent in the OpenAI-compatible form.
  return openai_adapter(a);
}

std::string error_reply(const ApiCall& call, VendorError error, bool limited, const AdapterCall& a) {
  // The bounded text uses the message only to choose a category and never quotes it, so masking is
  // needed only below.
  if (limited) return bounded_api_error(error);
  // No credential, token or request URL ever reaches a sentinel.
  std::vector<std::string> secrets = a.secrets;
  // a.api_key is the key in use, which for DeepSeek is the one from the file. The list is copied
  // after the adapter has run, so tokens it added are masked too.
  secrets.push_back(a.api_key);
  secrets.push_back(config_text(call.config, "api_url"));
  if (error.message) error.message = mask_secrets(std::move(*error.message), std::move(secrets));
  const Value* name = call.config.is_map() ? call.config.as_map().find("name") : nullptr;
  return mapped_api_error(error, call.model_id, name ? text::str_of(*name) : call.model_id);
}

}  // namespace

std::string config_text(const Value& config, const char* key, const std::string& fallback) {
  const Value* v = config.is_map() ? config.as_map().find(key) : nullptr;
  // The fallback serves only an absent key; a key that is present wins even when its value is
  // empty or 0.
  if (!v) return fallback;
  return v->is_str() ? v->as_str() : text::str_of(*v);
}

std::string config_text_if_truthy(const Value& config, const char* key) {
  return config.get(key).truthy() ? config_text(config, key) : std::string();
}

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

Value call_api_branch_reply(const ApiCall& call) {
  std::string api_key = seat_api_key(call.config);
  std::string fmt = call.fmt;
  if (fmt == "deepseek") {
    // The file key replaces the one found above. Without it the call ends here, with no request
    // sent and no fallback to the configured key.
    std::optional<std::string> file_key = deepseek_file_key(call.config);
    if (!file_key) return Value(core::sentinel("deepseek credential unavailable"));
    api_key = std::move(*file_key);
    fmt = "openai";
  }
  bool limited = call.api_limits.has_value();
  // Adapters add to this list through the reference in AdapterCall, and the handlers below read
  // it, so it is declared outside the try block.
  std::vector<std::string> secrets;
  AdapterCall a{call,
                api_key,
                call.system_prompt.empty() ? std::string(DEFAULT_SYSTEM_TEXT) : call.system_prompt,
                limited,
                limited ? limits_timeout(*call.api_limits) : PLAIN_TIMEOUT_SECONDS,
                secrets};
  try {
    return run_adapter(call, fmt, a);
  } catch (const VendorFailure& f) {
    return Value(error_reply(call, f.error(), limited, a));
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    return Value(error_reply(call, as_vendor_error(e), limited, a));
  } catch (const platform::http::TransferError& e) {
    return Value(error_reply(call, VendorError{e.kind(), std::nullopt, std::string(e.what())}, limited, a));
  } catch (const std::exception& e) {
    // This handler stays last: handlers are tried in order, and it would catch any type derived
    // from std::exception before a more specific one below it.
    return Value(error_reply(call, VendorError{"RuntimeError", std::nullopt, std::string(e.what())}, limited, a));
  }
}

std::string call_api_branch(const ApiCall& call) {
  Value reply = call_api_branch_reply(call);
  if (reply.is_str()) return std::move(reply.as_str());
  // Null is handled separately because str_of would give it a visible text instead of an empty
  // one.
  return reply.is_null() ? std::string() : text::str_of(reply);
}

}  // namespace deliberation::calls
