// The round-one solos lock: what every seat answered in round one on its own, with its
// stance and the question's digest, fixed in a file before any seat sees another's answer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/value/value.h"

namespace deliberation::finalize {

inline constexpr const char* SOLOS_LOCK_FAILED = "STR-200: failed to lock round-1 solos: %s";

struct SolosLockRequest {
  platform::Value deliberation_id;
  platform::Value started_at;
  platform::Value question;
  platform::Value round1_responses;  // seat id -> round-one reply, in recorded order
  platform::Value save_path;         // text, none or empty
};

// Reads one reply's stance; may fail (the seat's stance is then "unknown").
using StanceReader = std::function<platform::Value(const platform::Value& reply)>;
// The module's `_extract_stance_relaxed` as it stands now.
platform::Value stance_through_module(const platform::Value& reply);

// The solos file's path: beside a save path as "<stem>.solos.json", else
// "<deliberation id>.solos.json" in `deliberation_dir`; in normal form.
std::string solos_path(const platform::Value& save_path, const platform::Value& deliberation_id,
                       const std::string& deliberation_dir);

// Writes the solos file (a plain overwrite) and returns its path; after any ordinary
// failure logs one warning and returns nullopt.
std::optional<std::string> lock_solos(const SolosLockRequest& request,
                                      const StanceReader& read_stance = stance_through_module);

}  // namespace deliberation::finalize
