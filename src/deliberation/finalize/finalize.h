// Transcript finalization: the last step of a finished run. Under an executor review the
// review saves; a file directly in ~/.kestrow/assistant/deliberations is created
// exclusively and nothing more happens; any other file is written, then optionally
// summarised to the host's sync and attested.
#pragma once

#include <optional>
#include <string>

#include "platform/files/whole_file.h"
#include "platform/value/value.h"

namespace deliberation::finalize {

inline constexpr const char* SUPABASE_SYNC_MODULE = "ai.supabase_sync";
inline constexpr const char* SYNC_DELIBERATION_FAILED = "sync_deliberation failed: %s";
inline constexpr const char* SYNC_BUNDLE_FAILED = "sync_attestation_bundle failed: %s";
inline constexpr const char* AUTO_ATTESTED = "deliberation auto-attested: %s -> %s";
inline constexpr const char* ATTEST_CALL_SITE_FAILED = "auto-attest call site failed: %s";

// The caller's transcript map: finalization reads it and adds keys to it in place.
class TranscriptRecord {
 public:
  virtual ~TranscriptRecord() = default;
  // Its content now, as plain values.
  virtual platform::Value content() const = 0;
  // Its content now as json.dumps(indent=2) writes it, handed to `sink` in pieces.
  virtual void write_json(const platform::files::TextSink& sink) const;
  // Adds or replaces one key of the caller's own map.
  virtual void set(const std::string& key, const platform::Value& value) = 0;
  // review.finalize(<the caller's own map>, save_path), its result unchanged.
  virtual platform::Value hand_to_review(const platform::Value& review, const platform::Value& save_path) = 0;
};

// A transcript held by C++ code.
class MapTranscript : public TranscriptRecord {
 public:
  explicit MapTranscript(platform::Value map) : map_(std::move(map)) {}
  platform::Value content() const override { return map_; }
  void set(const std::string& key, const platform::Value& value) override;
  platform::Value hand_to_review(const platform::Value& review, const platform::Value& save_path) override;
  const platform::Value& value() const { return map_; }

 private:
  platform::Value map_;
};

struct FinalizeOptions {
  bool do_supabase_sync = true;
  // The engine chose the save path (its one-second default name), so a name that is
  // already taken gets a suffix instead of failing the run.
  bool engine_named_path = false;
};

// The result: the review's result when a review is bound, else nullopt (the transcript,
// changed in place, is the result). Errors of saving reach the caller; the summary row and
// the attestation fail soft.
std::optional<platform::Value> finalize_deliberation_for_tier(TranscriptRecord& transcript,
                                                              const platform::Value& save_path,
                                                              const FinalizeOptions& options = {});

// ~/.kestrow/assistant/deliberations of the home directory of this moment.
std::string default_transcript_folder();
// True when the save path's parent is the default folder, compared as path texts (both
// absolute, component by component; nothing expanded or resolved).
bool in_default_folder(const std::string& save_path, const std::string& default_folder);

}  // namespace deliberation::finalize
