/*
 * Builds the JSON record of round one and writes it out. lock_solos runs write_solos under the
 * logging guard; write_solos takes the folder through the module, lets solos_path choose the name,
 * reads a stance for each reply and streams the record to the file. The path comes back only after
 * the write has returned, so a caller holding a path knows that no step threw.
 */
#include "deliberation/finalize/solos_lock.h"

#include "deliberation/core/fail_soft.h"
#include "deliberation/core/late_bound.h"
#include "deliberation/core/module_state.h"
#include "deliberation/finalize/logged_guard.h"
#include "deliberation/finalize/path_value.h"
#include "platform/clock/clock.h"
#include "platform/digest/sha256.h"
#include "platform/files/files.h"
#include "platform/files/whole_file.h"
#include "platform/host/host.h"
#include "platform/json/json.h"
#include "platform/text/text.h"

namespace deliberation::finalize {

namespace files = platform::files;
using platform::Map;
using platform::Value;

Value stance_through_module(const Value& reply) {
  return core::call_module_operation("_extract_stance_relaxed", {reply});
}

std::string solos_path(const Value& save_path, const Value& deliberation_id, const std::string& deliberation_dir) {
  if (save_path.truthy()) {
    const std::string path = path_text(save_path);
    // With a save path of "/runs/a.json" this gives "/runs/a.solos.json".
    return files::normpath(files::join(files::parent(path), files::stem(path) + ".solos.json"));
  }
  return files::normpath(files::join(deliberation_dir, platform::text::str_of(deliberation_id) + ".solos.json"));
}

namespace {

std::string write_solos(const SolosLockRequest& r, const StanceReader& read_stance) {
  const std::string dir = core::late_path("DELIBERATION_DIR", core::module_state().paths.deliberation_dir);
  const std::string path = solos_path(r.save_path, r.deliberation_id, dir);
  files::makedirs(files::parent(path));

  // This check and the one on the question come before the file is written, so a bad request
  // leaves an earlier solos file as it was, though the folder may already have been made.
  if (!r.round1_responses.is_map()) platform::throw_no_attribute(r.round1_responses, "items");
  Map solos;
  for (const auto& [seat, reply] : r.round1_responses.as_map()) {
    // The fallback wraps one seat at a time, so a reply whose stance cannot be read does not cost
    // the other seats theirs.
    Value stance = core::or_fallback([&] { return read_stance(reply); }, Value("unknown"));
    solos.set(seat, Value(Map{{"response", reply}, {"tool_uses", Value::list()}, {"stance", std::move(stance)}}));
  }

  if (!r.question.is_str()) platform::throw_no_attribute(r.question, "encode");
  // The digest is taken over the question's UTF-8 bytes, so text that cannot be encoded has to
  // fail before it is hashed.
  platform::text::check_utf8_encodable(r.question.as_str());
  Map record{{"deliberation_id", r.deliberation_id},
             {"started_at", r.started_at},
             {"question_hash", Value(platform::digest::sha256_hex(r.question.as_str()))},
             {"locked_at", Value(platform::clock::utc_stamp())},
             {"solos", Value(std::move(solos))}};
  // Written as it is made: the replies are kept whole already, their JSON need not be.
  const Value content(std::move(record));
  files::write_text_from(path,
                         [&content](const files::TextSink& sink) { platform::json::dumps_indent2_to(content, sink); });
  return path;
}

}  // namespace

std::optional<std::string> lock_solos(const SolosLockRequest& request, const StanceReader& read_stance) {
  std::optional<std::string> path;
  logged_on_failure(platform::LogLevel::Warning, SOLOS_LOCK_FAILED, [&] { path = write_solos(request, read_stance); });
  return path;
}

}  // namespace deliberation::finalize
