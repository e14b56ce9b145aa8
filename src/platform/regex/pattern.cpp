/*
 * Compiles Python patterns to PCRE2 and runs them. Pattern::compile translates the text and builds
 * the code for subjects without surrogates; search, match and fullmatch prepare the subject and go
 * through run to Impl::exec, which picks the compiled form, matches and copies the offsets out.
 * Compiled code is shared between threads, while the memory PCRE2 writes to during a match is kept
 * per thread. Offsets found in the prepared text are applied to the original subject, so the two
 * must have the same length.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/host/error.h"
#include "platform/regex/pattern_impl.h"
#include "platform/regex/prepared_subject.h"
#include "platform/regex/python_sets.h"
#include "platform/regex/translation.h"

namespace platform::regex {

namespace {

// PCRE2_MATCH_INVALID_UTF lets a subject with malformed UTF-8 be searched rather than rejected;
// the malformed bytes themselves match nothing.
constexpr uint32_t BASE_OPTIONS = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF |
                                  // Python's multi-line ^ also matches after a final "\n".
                                  PCRE2_ALT_CIRCUMFLEX;
constexpr PCRE2_SIZE JIT_STACK_START = 32 * 1024;
constexpr PCRE2_SIZE JIT_STACK_MAX = 8 * 1024 * 1024;

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  if (pcre2_get_error_message(code, buf, sizeof buf) < 0) return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buf);
}

// Per-thread match state: match data (grown to the largest group count seen), and a
// match context with a JIT stack and no backtracking cap short of PCRE2's own, since
// Python's engine has none.
struct ThreadMatchState {
  pcre2_match_data* data = nullptr;
  uint32_t pairs = 0;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;

  ThreadMatchState() {
    context = pcre2_match_context_create(nullptr);
    jit_stack = pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MAX, nullptr);
    // A missing JIT stack is tolerated because PCRE2 has a small default one; the context is
    // required, as the limits below are set on it.
    if (context == nullptr) throw Error(ErrorKind::RuntimeError, "out of memory for regular expression matching");
    if (jit_stack != nullptr) pcre2_jit_stack_assign(context, nullptr, jit_stack);
    pcre2_set_match_limit(context, UINT32_MAX);
    pcre2_set_depth_limit(context, UINT32_MAX);
  }
  ThreadMatchState(const ThreadMatchState&) = delete;
  ThreadMatchState& operator=(const ThreadMatchState&) = delete;
  ~ThreadMatchState() {
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }

  // Pair 0 is the whole match, hence groups + 1. The block grows but does not shrink: after a
  // pattern with 3 groups (4 pairs), one with 1 group reuses it. If creation fails, data stays
  // null and the next call tries again.
  pcre2_match_data* data_for(size_t groups) {
    const auto needed = static_cast<uint32_t>(groups + 1);
    if (data == nullptr || pairs < needed) {
      pcre2_match_data_free(data);
      data = pcre2_match_data_create(needed, nullptr);
      pairs = needed;
      if (data == nullptr) throw Error(ErrorKind::RuntimeError, "out of memory for regular expression matching");
    }
    return data;
  }
};

// The next match on the same thread overwrites this state, so exec copies the offsets out before
// returning.
ThreadMatchState& thread_state() {
  thread_local ThreadMatchState state;
  return state;
}

}  // namespace

bool Pattern::Impl::exec(const detail::PreparedSubject& prepared_subject, size_t start, uint32_t options,
                         std::vector<std::pair<size_t, size_t>>& spans) const {
  ThreadMatchState& state = thread_state();
  pcre2_match_data* data = state.data_for(groups);
  const std::string_view prepared = prepared_subject.text();
  const auto subject = reinterpret_cast<PCRE2_SPTR>(prepared.data());
  const char32_t block = prepared_subject.stand_in_block();
  const pcre2_code* compiled = block == detail::NO_STAND_INS ? code : stand_in_code(block);
  int rc = pcre2_match(compiled, subject, prepared.size(), start, options, data, state.context);
  // Deep backtracking can outgrow the JIT stack; the interpreter keeps its frames on
  // the heap and goes on, as Python's engine would.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(compiled, subject, prepared.size(), start, options | PCRE2_NO_JIT, data, state.context);
  }
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw Error(ErrorKind::RuntimeError, "regular expression match failed: " + pcre2_message(rc));
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  spans.assign(groups + 1, {Match::npos, Match::npos});
  // rc is one more than the highest group that matched. With 3 groups and rc 2, pairs 0 and 1 are
  // read and groups 2 and 3 stay npos; a lower group that was skipped shows up as PCRE2_UNSET.
  for (size_t i = 0; i <= groups && i < static_cast<size_t>(rc); ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    spans[i] = {ov[2 * i], ov[2 * i + 1]};
  }
  return true;
}

std::string translate(std::string_view python_pattern, int flags) {
  const detail::Translation t = detail::translate_pattern(python_pattern, flags);
  std::string options;
  if (t.multiline) options += 'm';
  if (t.dotall) options += 's';
  // With both flags set, the text "a.b" comes out as "(?ms)a.b"; compile_translation passes the
  // same flags as option bits instead.
  return options.empty() ? t.pcre2 : "(?" + options + ")" + t.pcre2;
}

namespace {

// The caller owns the returned code; a pattern PCRE2 rejects throws instead of returning null.
pcre2_code* compile_translation(const detail::Translation& t) {
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  if (cc == nullptr) throw Error(ErrorKind::RuntimeError, "out of memory compiling a regular expression");
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  uint32_t options = BASE_OPTIONS;
  if (t.multiline) options |= PCRE2_MULTILINE;
  if (t.dotall) options |= PCRE2_DOTALL;
  int err = 0;
  PCRE2_SIZE err_offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(t.pcre2.data()), t.pcre2.size(), options, &err, &err_offset, cc);
  pcre2_compile_context_free(cc);
  if (code == nullptr) throw_value_error(pcre2_message(err));
  // The interpreter is the fallback where JIT is unavailable.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code;
}

}  // namespace

// Translates the kept Python text again for this block. If that throws, the once_flag stays unset
// and a later call retries. exec sizes spans from groups for this form too, so its group numbering
// must agree with the main one.
const pcre2_code* Pattern::Impl::stand_in_code(char32_t block) const {
  size_t i = 0;
  while (i + 1 < std::size(detail::STAND_IN_BLOCKS) && detail::STAND_IN_BLOCKS[i] != block) ++i;
  std::call_once(stand_in_once_[i], [this, i] {
    stand_in_codes_[i] = compile_translation(detail::translate_pattern(python_pattern, flags, detail::STAND_IN_BLOCKS[i]));
  });
  return stand_in_codes_[i];
}

std::shared_ptr<const Pattern> Pattern::compile(std::string_view pattern, int flags) {
  const detail::Translation t = detail::translate_pattern(pattern, flags);
  std::shared_ptr<Pattern> p(new Pattern());
  p->impl_ = std::make_unique<Impl>();
  p->impl_->groups = t.groups;
  p->impl_->names = std::make_shared<const std::vector<std::pair<std::string, size_t>>>(t.names);
  p->impl_->python_pattern = std::string(pattern);
  p->impl_->flags = flags;
  p->impl_->code = compile_translation(t);
  return p;
}

// Impl is complete here, which destroying it through impl_ requires.
Pattern::~Pattern() = default;

const std::string& Pattern::pattern() const { return impl_->python_pattern; }
int Pattern::flags() const { return impl_->flags; }
size_t Pattern::group_count() const { return impl_->groups; }

std::optional<Match> Pattern::run(std::string_view original, const detail::PreparedSubject& prepared, size_t start,
                                  uint32_t options) const {
  Match m;
  if (!impl_->exec(prepared, start, options, m.spans_)) return std::nullopt;
  m.subject_ = original;
  m.names_ = impl_->names;
  return m;
}

std::optional<Match> Pattern::search(std::string_view subject, size_t pos) const {
  const detail::PreparedSubject prepared(subject);
  // A pos past the end is clamped to it, where an empty match is still possible. The text before
  // pos stays visible to lookbehinds and to ^.
  return run(subject, prepared, std::min(pos, subject.size()), 0);
}

std::optional<Match> Pattern::match(std::string_view subject, size_t pos) const {
  const detail::PreparedSubject prepared(subject);
  return run(subject, prepared, std::min(pos, subject.size()), PCRE2_ANCHORED);
}

std::optional<Match> Pattern::fullmatch(std::string_view subject) const {
  const detail::PreparedSubject prepared(subject);
  // The end is part of the match condition, so PCRE2 backtracks to reach it: a|ab fits "ab"
  // through its second branch, which comparing the end afterwards would miss.
  return run(subject, prepared, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

// An index beyond the groups throws std::out_of_range. A group that took no part gives an empty
// view, just like one that matched nothing; group_opt tells them apart.
std::string_view Match::group(size_t i) const {
  const auto& [s, e] = spans_.at(i);
  if (s == npos) return {};
  return subject_.substr(s, e - s);
}

std::optional<std::string_view> Match::group_opt(size_t i) const {
  if (!matched(i)) return std::nullopt;
  return group(i);
}

// An unknown name and a group that took no part both give nullopt.
std::optional<std::string_view> Match::group(std::string_view name) const {
  if (!names_) return std::nullopt;
  for (const auto& [n, gid] : *names_) {
    if (n == name) return group_opt(gid);
  }
  return std::nullopt;
}

}  // namespace platform::regex
