/*
 * Builds the plain-map records a run starts from or is refused with, and the ids that name a run.
 * No state is kept between calls, and each result is a new value the caller owns. The run id takes
 * its random tail from the UUID maker, so it too throws when the crypto library gives no random
 * bytes.
 */
#include "deliberation/engine/records.h"

#include <array>
#include <cstdio>

#include "platform/clock/clock.h"
#include "platform/digest/crypto_library.h"
#include "platform/host/error.h"

namespace deliberation::engine {

using platform::Map;
using platform::Value;

Value guard_refusal(const std::string& error) {
  return Value(Map{{"error", Value(error)}, {"quorum", Value(Map{{"met", Value(false)}})}});
}

std::string uuid4() {
  std::array<unsigned char, 16> b{};
  if (platform::digest::crypto().RAND_bytes(b.data(), static_cast<int>(b.size())) != 1)
    throw platform::Error(platform::ErrorKind::OSError, "no random bytes available");
  // The upper half of byte 6 becomes the version digit 4: 0xAB turns into 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 become binary 10, the UUID variant: 0xFF turns into 0xBF, so this
  // digit is 8, 9, a or b.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the closing NUL.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

// The first 8 characters come before the first hyphen and before the version digit, so all 32 of
// their bits are random.
std::string deliberation_id() { return "deliberation_" + platform::clock::local_stamp() + "_" + uuid4().substr(0, 8); }

Map create_transcript(const TranscriptStart& s) {
  Map t;
  // Room for every key set below, the optional api_file_tool_usage included.
  t.reserve(28);
  t.set("deliberation_id", Value(s.deliberation_id));
  t.set("question", s.question);
  t.set("context", s.context);
  t.set("context_file_evidence", s.context_file_evidence);
  if (s.api_file_usage.truthy()) t.set("api_file_tool_usage", s.api_file_usage);
  t.set("launcher", Value(s.launcher));
  t.set("scope", Value(s.scope));
  t.set("premium_dropped", Value(s.premium_dropped));
  t.set("mode", Value(s.hosted ? "hosted" : "byok"));
  t.set("round_style", s.round_style);
  t.set("models", s.model_ids);
  t.set("models_requested", s.model_ids);
  t.set("models_requested_unavailable", Value(s.models_requested_unavailable));
  t.set("models_used", Value::list());
  t.set("models_dropped", Value(Map{}));
  t.set("started_at", Value(platform::clock::utc_stamp()));
  t.set("rounds", Value::list());
  t.set("thread", Value::list());
  t.set("unanimous", Value(false));
  t.set("final_verdict", Value());
  t.set("confidence", Value(s.degraded_quorum ? "reduced" : "normal"));
  t.set("cost_estimate", s.cost_estimate);
  t.set("timing", Value(Map{}));
  t.set("moat_claims", Value::list());
  t.set("bridge_risks", Value::list());
  t.set("third_party_consumer_hypothesis", Value());
  t.set("unresolved_dissent", Value::list());
  t.set("schema_version", Value(TRANSCRIPT_SCHEMA_VERSION));
  return t;
}

}  // namespace deliberation::engine
