// The engine's result records: refusals, the run identifier and time stamps.
#pragma once

#include <string>

#include "platform/value/value.h"

namespace deliberation::engine {

// {"error": error, "quorum": {"met": false}}: a guard refusal; every call makes a new map.
platform::Value guard_refusal(const std::string& error);
// "deliberation_" + local %Y%m%d_%H%M%S + "_" + 8 hex digits of a random UUID4.
std::string deliberation_id();
// A random UUID of version 4 in its usual 36-character text form.
std::string uuid4();

// What a panel run's transcript starts from.
struct TranscriptStart {
  std::string deliberation_id;
  platform::Value question;
  platform::Value context;
  platform::Value context_file_evidence;
  platform::Value api_file_usage;  // stored only when it tests true
  std::string launcher;
  std::string scope;
  platform::Map premium_dropped;
  bool hosted = false;
  platform::Value round_style;
  platform::Value model_ids;  // the round-one seat ids
  platform::Map models_requested_unavailable;
  bool degraded_quorum = false;
  platform::Value cost_estimate;
};

inline constexpr const char* TRANSCRIPT_SCHEMA_VERSION = "kestrow.deliberation.v2";

// The transcript as created, its keys in the saved order. `models_requested` starts as the
// same list as `models`: the host sees one list object until a backfill splits them.
platform::Map create_transcript(const TranscriptStart& start);

}  // namespace deliberation::engine
