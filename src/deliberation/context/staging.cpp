/*
 * Gives a seat that runs as another user its own copies of the context files and names those in
 * its prompt. seat_context_prompt_staged builds the ordinary prompt first, then asks for the seat
 * user, and stages only when there is a user and a block to replace. stage creates the folder,
 * opens it to the user's group, confirms that the user can reach it, and writes the copies. A
 * StageGuard owns the folder until the last copy is written; then the caller does and must clean
 * it up. The _now functions let a host's replacement take over a step.
 */
#include "deliberation/context/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "deliberation/context/private_space.h"
#include "deliberation/context/seat_capability.h"
#include "deliberation/context/seat_config.h"
#include "deliberation/context/seat_prompt.h"
#include "deliberation/context/staged_text.h"
#include "deliberation/core/fail_soft.h"
#include "deliberation/core/late_bound.h"
#include "platform/files/fd.h"
#include "platform/files/files.h"
#include "platform/files/path_rules.h"
#include "platform/files/tree.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::context {

using platform::Error;
using platform::ErrorKind;
using platform::Value;
namespace files = platform::files;

namespace {

std::string stage_root_now() {
  if (auto replaced = core::call_if_replaced("_panel_stage_root")) return platform::text::str_of(*replaced);
  return panel_stage_root();
}

// Removes the staging folder when a later step fails.
class StageGuard {
 public:
  explicit StageGuard(std::string dir) : dir_(std::move(dir)) {}
  ~StageGuard() {
    // Runs while an exception unwinds the stack, so the cleanup must not throw.
    if (!kept_) cleanup_panel_stage(std::string_view(dir_));
  }
  // Two guards for one folder would let one remove it while the other still hands it out.
  StageGuard(const StageGuard&) = delete;
  StageGuard& operator=(const StageGuard&) = delete;
  const std::string& dir() const { return dir_; }
  std::string keep() {
    kept_ = true;
    return dir_;
  }

 private:
  std::string dir_;
  bool kept_ = false;
};

// The seat user's primary group. A value chown would read as "leave the group" (-1) or
// cannot take is refused, so that a folder never opens to the engine's own group.
gid_t seat_group(const Value& run_as) {
  Value gid = run_as.is_map() ? run_as.get("pw_gid") : platform::host().get_attr(run_as, "pw_gid");
  Value whole = platform::text::int_of(gid);
  // The bound excludes 4294967295, which is -1 as a 32-bit gid; 4294967294 is the highest id
  // accepted.
  if (!whole.is_small_int() || whole.as_int() < 0 || whole.as_int() >= static_cast<int64_t>(UINT32_MAX))
    throw Error(ErrorKind::OverflowError, "seat user's group id is out of range");
  return static_cast<gid_t>(whole.as_int());
}

// Hands an open file or folder to the group, then opens it to that group alone.
void give_to_group(int fd, gid_t gid, mode_t mode, const std::string& path) {
  // The group comes first: with the mode set first, the folder or file would be open for a moment
  // to the group it had before. The uid -1 leaves the owner as it is.
  if (::fchown(fd, static_cast<uid_t>(-1), gid) != 0) platform::throw_os_error(errno, path);
  if (::fchmod(fd, mode) != 0) platform::throw_os_error(errno, path);
}

// Builds a file name from the entry's position and a cleaned base name: index 3 with "/a/my
// notes.md" gives "03-my_notes.md". The index keeps entries with equal base names apart.
std::string staged_name(size_t index, const Value& path_value) {
  std::string path = path_value.truthy() ? platform::text::str_of(path_value) : std::string();
  std::string base;
  for (char32_t cp : platform::text::decode(files::basename(path))) {
    // Each code point adds exactly one ASCII byte, so this limits the base to 80 bytes, and no
    // separator can get into the name.
    if (base.size() == 80) break;
    const bool kept = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '.' ||
                      cp == '_' || cp == '-';
    base += kept ? static_cast<char>(cp) : '_';
  }
  if (base.empty()) base = "file";
  std::string name = std::to_string(index);
  // Pads to two digits, so that 3 becomes "03"; an index of 100 keeps its three digits.
  if (name.size() < 2) name.insert(0, 1, '0');
  return name + "-" + base;
}

void write_staged_file(int dir_fd, const std::string& name, const std::string& target, gid_t gid,
                       const std::string& text) {
  // Tested before the file exists, since such text has no valid UTF-8 form to write.
  if (platform::text::has_surrogate(text))
    platform::throw_value_error("'utf-8' codec can't encode a surrogate in the staged text");
  // O_EXCL and O_NOFOLLOW make the call fail if the name already exists or is a link, so nothing
  // is overwritten. Mode 0600 keeps the file to its owner until the group is set.
  int raw = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (raw < 0) platform::throw_os_error(errno, target);
  files::detail::UniqueFd fd(raw);
  // Group and mode are settled while the file is still empty, so no text is written if either call
  // fails.
  give_to_group(fd.get(), gid, 0640, target);
  files::detail::write_all(fd.get(), text);
  fd.close_checked();
}

// Does the actual staging. The redactor, the private roots and the file list are checked before
// the folder is made, so these failures leave nothing to remove.
StagedFiles stage(const Value& evidence, const Value& run_as) {
  platform::Host& h = platform::host();
  Value pii;
  try {
    pii = h.import_module("ai.pii_redact");
  } catch (const Error& e) {
    if (e.is_fatal()) throw;
    throw Error(ErrorKind::ValueError, "redaction unavailable").with_cause(e.original());
  }
  PrivateRootList roots = private_space_roots_now();
  // Without the roots no path could be tested against the private space, so staging stops instead
  // of going on unchecked.
  if (!roots) platform::throw_value_error("private space unresolved");
  const Value& files_value = evidence.get("files");
  if (!files_value.truthy() || !files_value.is_sequence()) platform::throw_value_error("no referenced files to stage");

  // The guard lives outside the lambda, so an error thrown inside also passes its destructor,
  // which removes the folder and the copies written so far.
  StageGuard guard(files::make_temp_dir(stage_root_now(), PANEL_STAGE_PREFIX));
  return as_staging_failure([&] {
    const gid_t gid = seat_group(run_as);
    int raw = ::open(guard.dir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0) platform::throw_os_error(errno, guard.dir());
    // Copies are created relative to this descriptor, so they land in the folder opened here even
    // if its path comes to mean something else.
    files::detail::UniqueFd dir_fd(raw);
    give_to_group(dir_fd.get(), gid, 0750, guard.dir());

    Value social = h.import_module("ai.social");
    // Asked after the group and mode are set, because the answer depends on them. No file "x" is
    // created; the name makes the question about something inside the folder, not just the folder
    // itself.
    Value reachable = h.call_method(social, "_muse_path_reachable_by", {Value(guard.dir() + "/x"), run_as});
    if (!reachable.truthy()) platform::throw_value_error("staging root not traversable by seat user");

    StagedFiles out;
    const platform::Array& entries = files_value.as_array();
    out.staged.reserve(entries.size());
    for (size_t index = 0; index < entries.size(); ++index) {
      const Value& item = entries[index];
      // The text is fully verified before its file is created, so a mismatch leaves no partial
      // copy of that entry.
      std::string text = staged_context_text_now(item, roots, pii);
      std::string name = staged_name(index, item.get("path"));
      std::string target = guard.dir() + "/" + name;
      write_staged_file(dir_fd.get(), name, target, gid, text);
      out.staged.push_back(std::move(target));
    }
    // Must stay the last step that can fail: from here on the guard no longer removes the folder.
    out.stage_dir = guard.keep();
    return out;
  });
}

StagedFiles staged_files_of(const Value& v) {
  // A replacement has to return the folder and the list of copies, in that order.
  if (!v.is_sequence() || v.as_array().size() != 2) platform::throw_type_error("_stage_context_files_for_seat must return a pair");
  StagedFiles out;
  out.stage_dir = platform::text::str_of(v.as_array()[0]);
  const Value& staged = v.as_array()[1];
  if (staged.is_sequence())
    for (const Value& p : staged.as_array()) out.staged.push_back(platform::text::str_of(p));
  return out;
}

Value seat_run_as_user_now(const Value& config) {
  if (auto replaced = core::call_if_replaced("_seat_run_as_user", {config})) return *replaced;
  return seat_run_as_user(config);
}

StagedFiles stage_now(const Value& evidence, const Value& run_as) {
  if (auto replaced = core::call_if_replaced("_stage_context_files_for_seat", {evidence, run_as}))
    return staged_files_of(*replaced);
  return stage_context_files_for_seat(evidence, run_as);
}

}  // namespace

std::string panel_stage_root() {
  std::string root = platform::text::strip(files::getenv_or(PANEL_STAGING_ROOT_ENV, ""));
  if (root.empty()) root = std::string(PANEL_STAGE_DEFAULT_ROOT);
  // Links are resolved here because is_panel_stage_path compares real paths. Where /tmp is a link
  // to /private/tmp, the root becomes /private/tmp.
  return files::realpath(root);
}

bool is_panel_stage_path(std::string_view path) {
  if (path.empty()) return false;
  std::string real, root;
  try {
    // Resolving the path first means that a link inside a staging folder is judged by its target.
    real = files::realpath(files::abspath(path));
    root = panel_stage_root();
  } catch (const Error& e) {
    if (e.is_fatal()) throw;
    return false;
  }
  // The slash at the end keeps "/tmpfoo" from matching the root "/tmp"; the root "/" already has
  // one.
  const std::string inside = root == "/" ? root : root + "/";
  if (real.size() <= inside.size() || real.compare(0, inside.size(), inside) != 0) return false;
  std::string_view rel = std::string_view(real).substr(inside.size());
  size_t slash = rel.find('/');
  if (slash == std::string_view::npos) return false;  // a staging folder itself
  std::string_view first = rel.substr(0, slash);
  // For the root "/tmp", "/tmp/kestrow-panel-stage-ab/00-a.md" leaves "kestrow-panel-stage-ab" as
  // the first component and a name after the slash, so it passes. "/tmp/other/a.md" fails on the
  // prefix.
  return first.substr(0, PANEL_STAGE_PREFIX.size()) == PANEL_STAGE_PREFIX && slash + 1 < rel.size();
}

bool is_panel_stage_path(const Value& path) {
  if (path.is_str()) return is_panel_stage_path(std::string_view(path.as_str()));
  if (!path.is_host()) return false;
  // A path object: its text form, as os.path takes it.
  std::string text = core::or_fallback([&] { return platform::text::str_of(path); }, std::string());
  // A failed conversion arrives as an empty text, for which the other overload returns false.
  return is_panel_stage_path(std::string_view(text));
}

Value seat_run_as_user(const Value& config) {
  if (!file_capable_panelist(config) || config_value(config, "no_path_access").truthy()) return Value();
  if (config_text(config, "format") != "muse_cli") return Value();
  try {
    platform::Host& h = platform::host();
    Value social = h.import_module("ai.social");
    // Only an engine with effective uid 0 can switch to another user; otherwise the seat keeps the
    // engine's own.
    if (!(h.call_method(social, "_muse_effective_uid", {}) == Value(0))) return Value();
    return h.call_method(social, "_muse_run_as_user", {});
  } catch (const Error& e) {
    if (e.is_fatal()) throw;
  }
  // The host cannot say: the seat runs as the engine's own user.
  return Value();
}

StagedFiles stage_context_files_for_seat(const Value& evidence, const Value& run_as) {
  // The outer wrapper covers the steps before the folder exists, such as reading the private
  // roots; the one inside stage covers the rest.
  return as_staging_failure([&] { return stage(evidence, run_as); });
}

void cleanup_panel_stage(std::string_view stage_dir) {
  if (stage_dir.empty()) return;
  // Protects against a wrong argument: "/tmp" has the last component "tmp", lacks the prefix and
  // is left alone.
  if (!platform::text::starts_with(files::basename(stage_dir), PANEL_STAGE_PREFIX)) return;
  files::remove_tree_quietly(std::string(stage_dir));
}

void cleanup_panel_stage(const Value& stage_dir) {
  if (!stage_dir.truthy()) return;
  std::string text;
  try {
    text = platform::text::str_of(stage_dir);
  } catch (const Error& e) {
    // A value without a text form names no folder, so there is nothing to remove; only fatal
    // errors go on.
    if (e.is_fatal()) throw;
    return;
  }
  cleanup_panel_stage(std::string_view(text));
}

StagedPrompt seat_context_prompt_staged(std::string_view prompt, std::string_view block, const Value& evidence,
                                        const Value& config) {
  // Runs even for seats that will get copies: for a file-capable seat it checks the evidence and
  // paths, and its result is the answer when no staging is needed.
  StagedPrompt out{seat_context_prompt_now(prompt, block, evidence, config), std::nullopt};
  Value run_as = seat_run_as_user_now(config);
  // Staging is skipped without a seat user, without a block, when the prompt does not contain the
  // block, or when the first step changed nothing. Copies made then would be listed nowhere.
  if (run_as.is_null() || block.empty() || prompt.find(block) == std::string_view::npos || out.prompt == prompt)
    return out;
  StagedFiles staged = stage_now(evidence, run_as);
  // The replacement goes into the caller's prompt: the files' own paths never reach the seat.
  out.prompt = platform::text::replace(prompt, block, referenced_paths_block(staged.staged));
  // The folder now belongs to the caller, who must keep it until the seat has finished reading.
  out.stage_dir = std::move(staged.stage_dir);
  return out;
}

StagedPrompt seat_context_prompt_staged_now(std::string_view prompt, std::string_view block, const Value& evidence,
                                            const Value& config) {
  if (auto replaced =
          core::call_if_replaced("_seat_context_prompt_staged", {Value(prompt), Value(block), evidence, config})) {
    // The replacement's answer is checked for its shape before use: a pair whose first item is a
    // text. A null second item means that there is no folder to clean up.
    if (!replaced->is_sequence() || replaced->as_array().size() != 2 || !replaced->as_array()[0].is_str())
      platform::throw_type_error("_seat_context_prompt_staged must return (str, str or None)");
    const Value& dir = replaced->as_array()[1];
    return {replaced->as_array()[0].as_str(),
            dir.is_null() ? std::nullopt : std::optional<std::string>(platform::text::str_of(dir))};
  }
  return seat_context_prompt_staged(prompt, block, evidence, config);
}

bool is_panel_stage_path_now(std::string_view path) {
  if (auto replaced = core::call_if_replaced("_is_panel_stage_path", {Value(path)})) return replaced->truthy();
  return is_panel_stage_path(path);
}

void cleanup_panel_stage_now(const Value& stage_dir) {
  // What the replacement returns is ignored; that it ran is enough to skip the built-in removal.
  if (core::call_if_replaced("_cleanup_panel_stage", {stage_dir})) return;
  cleanup_panel_stage(stage_dir);
}

}  // namespace deliberation::context
