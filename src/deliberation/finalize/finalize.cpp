/*
 * Saves a finished transcript as JSON and records where it went. A host review object, when there
 * is one, takes over the whole job. Otherwise the path decides: a file directly in the default
 * folder is written and the call ends there, while any other path, or none, is written and then
 * goes on to the optional summary row and to attestation. Saving carries the state between these
 * steps, passing each new key to the caller's record and to its own copy of the content. The write
 * must come first, because attestation reads the finished file.
 */
#include "deliberation/finalize/finalize.h"

#include "deliberation/core/late_bound.h"
#include "deliberation/core/module_state.h"
#include "deliberation/finalize/attestation.h"
#include "deliberation/finalize/logged_guard.h"
#include "deliberation/finalize/path_value.h"
#include "deliberation/finalize/summary_row.h"
#include "deliberation/finalize/transcript_file.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/files/whole_file.h"
#include "platform/host/host.h"
#include "platform/json/json.h"

namespace deliberation::finalize {

namespace files = platform::files;
using platform::Map;
using platform::Value;

void TranscriptRecord::write_json(const files::TextSink& sink) const {
  platform::json::dumps_indent2_to(content(), sink);
}

void MapTranscript::set(const std::string& key, const Value& value) {
  // The wrapped value need not be a map; the error then reads like Python's for item assignment.
  if (!map_.is_map()) {
    platform::throw_type_error(std::string("'") + map_.type_name() + "' object does not support item assignment");
  }
  map_.as_map().set(key, value);
}

// Whatever the review's finalize returns becomes the result of the whole step.
Value MapTranscript::hand_to_review(const Value& review, const Value& save_path) {
  return platform::host().call_method(review, "finalize", {map_, save_path});
}

std::string default_transcript_folder() {
  return files::normpath(files::join({files::home_dir(), ".kestrow", "assistant", "deliberations"}));
}

// Only direct children count: with the default folder /h/d, /h/d/x.json matches but
// /h/d/sub/x.json does not. A relative path never matches.
bool in_default_folder(const std::string& save_path, const std::string& default_folder) {
  auto absolute = [](const std::string& p) { return !p.empty() && p.front() == '/'; };
  return absolute(save_path) && absolute(default_folder) &&
         files::parent(save_path) == files::normpath(default_folder);
}

namespace {

// The module is imported at the moment of use, inside the callers' guards, so a failed import is
// logged and does not undo a finished save.
Value sync_function(const char* name) {
  platform::Host& h = platform::host();
  return h.get_attr(h.import_module(SUPABASE_SYNC_MODULE), name);
}

// The transcript as written by this step, and the keys it adds (kept in step with the
// caller's map, so that the summary row reads the present state). Its plain values are
// made only when the summary row needs them: the file is written from the record itself.
class Saving {
 public:
  explicit Saving(TranscriptRecord& record) : record_(record) {}
  void set(const std::string& key, const Value& value) {
    record_.set(key, value);
    added_.set(key, value);
    // A copy that already exists must get the key here, since content() builds it only once and
    // would otherwise return it without the key.
    if (content_ && content_->is_map()) content_->as_map().set(key, value);
  }
  const Value& content() {
    if (!content_) {
      content_ = record_.content();
      // Keys set before the first call are laid over the record's content, so the summary row sees
      // them whatever the record itself reports.
      if (content_->is_map())
        for (const auto& [key, value] : added_) content_->as_map().set(key, value);
    }
    return *content_;
  }
  void write_json(const files::TextSink& sink) const { record_.write_json(sink); }

 private:
  TranscriptRecord& record_;
  Map added_;
  std::optional<Value> content_;
};

void send_summary_row(Saving& saving, const Value& target, const std::string& target_text) {
  logged_on_failure(platform::LogLevel::Debug, SYNC_DELIBERATION_FAILED, [&] {
    // Fetched before the row is built, so a failed import does not cost a full copy of the
    // content.
    Value sync = sync_function("sync_deliberation");
    Value row = build_sync_row(saving.content(), target, target_text);
    platform::host().call(sync, {row});
  });
}

void attest(Saving& saving, const Value& target) {
  logged_on_failure(platform::LogLevel::Warning, ATTEST_CALL_SITE_FAILED, [&] {
    std::optional<Value> summary = core::call_if_replaced("_auto_attest_transcript", {target});
    // The built-in attestation runs only when the optional is empty. Its own missing result
    // becomes a null value, so the single truth test below covers both sources.
    if (!summary) summary = auto_attest_transcript(target).value_or(Value());
    if (!summary->truthy()) return;
    if (!summary->is_map()) platform::throw_no_attribute(*summary, "get");
    const Map& s = summary->as_map();
    const Value attestation_id = s.get("attestation_id");
    // Without an id nothing is recorded and no bundle is sent.
    if (!attestation_id.truthy()) return;
    const Value replay_uri = s.get_or("replay_uri", Value(""));
    saving.set("att_id", attestation_id);
    saving.set("replay_uri", replay_uri);
    // The inner guard keeps a failed bundle sync from ending the outer step: the keys set above
    // stay, and the info line below is still logged.
    logged_on_failure(platform::LogLevel::Debug, SYNC_BUNDLE_FAILED, [&] {
      Value sync = sync_function("sync_attestation_bundle");
      platform::host().call(sync, {s.get_or("path", Value("")), attestation_id});
    });
    platform::host().info(AUTO_ATTESTED, {attestation_id, replay_uri});
  });
}

}  // namespace

std::optional<Value> finalize_deliberation_for_tier(TranscriptRecord& transcript, const Value& save_path,
                                                    const FinalizeOptions& options) {
  const Value review = platform::host().executor_review();
  if (!review.is_null()) return transcript.hand_to_review(review, save_path);

  const bool has_save_path = save_path.truthy();
  const std::string save_text = has_save_path ? path_text(save_path) : std::string();
  Saving saving(transcript);

  // The text goes straight into a temporary file and takes the name only when whole, so a
  // value with no JSON form (or a full disk) never leaves a file under the name.
  const files::TextSource json = [&saving](const files::TextSink& sink) { saving.write_json(sink); };
  if (has_save_path && in_default_folder(save_text, default_transcript_folder())) {
    files::makedirs(files::parent(save_text));
    std::string written = save_text;
    // A name chosen by the engine may change to a free one, so the name actually used comes back
    // in `written`; a name given by the caller is kept as it is.
    if (options.engine_named_path)
      written = create_under_free_name(save_text, json);
    else
      files::create_text_exclusive_from(save_text, json);
    // Set after the write, because the final name is known only then; the file just written does
    // not gain this key.
    saving.set("saved_to", Value(files::normpath(written)));
    // This route ends here, with no summary row and no attestation, whatever the options say.
    return std::nullopt;
  }

  // The fallback name has one-second resolution: a clash gets a suffix, never an overwrite.
  const bool free_name = !has_save_path || options.engine_named_path;
  std::string target_text =
      has_save_path ? save_text
                    : files::join(core::late_path("DELIBERATION_DIR", core::module_state().paths.deliberation_dir),
                                  "deliberation_" + platform::clock::local_stamp() + ".json");
  files::makedirs(files::parent(target_text));
  if (free_name) {
    target_text = create_under_free_name(target_text, json);
  } else {
    files::write_text_from(target_text, json);
  }
  // A path given by the caller is passed on as the value it came as, not as its text. A free name
  // has to use the text, since a suffix may have been added.
  const Value target = free_name ? Value(target_text) : save_path;
  // Must come before the summary row, which is built from content that includes this key.
  saving.set("saved_to", target);

  if (options.do_supabase_sync) send_summary_row(saving, target, target_text);
  // Runs whether or not the row was requested, and after it, so the row is built before att_id and
  // replay_uri are added.
  attest(saving, target);
  return std::nullopt;
}

}  // namespace deliberation::finalize
