/*
 * Rebuilds the text of one context file for a staged copy and proves that it equals what was
 * prepared. The data goes through a fixed chain in verified_text: guarded read, redaction, cut,
 * and an optional truncation note, with a SHA-256 comparison after each of the first three. Since
 * each stage works on the output that was just checked, the first mismatch shows which stage
 * differs. as_staging_failure around the chain limits the ordinary errors that callers see to
 * ValueError and OSError.
 */
#include "deliberation/context/staged_text.h"

#include <algorithm>

#include "deliberation/core/late_bound.h"
#include "platform/digest/sha256.h"
#include "platform/host/host.h"
#include "platform/text/text.h"

namespace deliberation::context {

using platform::Value;

namespace {

[[noreturn]] void refuse(const char* message) { platform::throw_value_error(message); }

bool digest_matches(std::string_view bytes, const Value& recorded) {
  // A missing digest, or one that is not a text, counts as a mismatch, so an entry without digests
  // cannot pass.
  return recorded.is_str() && platform::digest::sha256_hex(bytes) == recorded.as_str();
}

// text[:n] with Python's slice rules for any integer n (a negative n counts from the end).
std::string leading_chars(const std::string& text, const Value& n) {
  // With n = 3 "abcde" gives "abc", and with n = -1 it gives "abcd".
  if (n.is_small_int()) return platform::text::slice(text, 0, n.as_int());
  // An integer this large exceeds the length of the text, so the slice is either everything or,
  // counted from the end, nothing.
  const bool negative = n.big_int_digits().front() == '-';
  return negative ? std::string() : text;
}

std::string entry_path(const Value& item) {
  const Value& path = item.get("path");
  if (!path.truthy()) return {};
  return path.is_str() ? path.as_str() : platform::text::str_of(path);
}

std::string verified_text(const Value& item, const PrivateRootList& private_roots, const Value& pii) {
  const std::string path = entry_path(item);
  const Value& status = item.get("status");
  if (!status.is_str() || status.as_str() != "included") refuse("referenced file not stageable");
  // Checked before the file is opened, so a path in a private space is refused without reading it.
  if (in_private_space_now(path, private_roots)) refuse("referenced file not stageable");

  std::string source;
  try {
    source = read_context_source_now(path, private_roots);
  } catch (const platform::Error& e) {
    // The reader can refuse the path as well; its refusal gets the same message as the check
    // above, while other read errors keep their kind.
    if (e.kind() == platform::ErrorKind::PrivateSpaceRefused) refuse("referenced file not stageable");
    throw;
  }
  // The digest covers the raw bytes, so it has to be compared before decoding, which may replace
  // invalid UTF-8.
  if (!digest_matches(source, item.get("source_sha256"))) refuse("referenced file changed since preparation");

  Value result = platform::host().call_method(pii, "redact", {Value(platform::text::decode_utf8_replace(source))});
  const Value& redacted = result.get("redacted");
  // The same source can still redact differently, for instance when the redactor's rules have
  // changed since preparation.
  if (!redacted.is_str() || !digest_matches(redacted.as_str(), item.get("redacted_sha256")))
    refuse("referenced file redaction mismatch");

  std::string included = leading_chars(redacted.as_str(), platform::text::int_of(item.get("included_chars")));
  if (!digest_matches(included, item.get("included_sha256"))) refuse("referenced file included-text mismatch");

  // The note is added after the last comparison because included_sha256 covers only the cut text.
  if (item.get("truncated").truthy()) {
    included += "\n... [truncated \u2014 ";
    included += platform::text::str_of(item.get("truncation_reason"));
    included += "; the panel received only the text above]";
  }
  return included;
}

}  // namespace

std::string staged_context_text(const Value& item, const PrivateRootList& private_roots, const Value& pii) {
  // Turns errors such as a failed conversion of included_chars into a ValueError, which the
  // callers expect.
  return as_staging_failure([&] { return verified_text(item, private_roots, pii); });
}

std::string staged_context_text_now(const Value& item, const PrivateRootList& private_roots, const Value& pii) {
  // A replacement's text is used as returned; the digest comparisons belong to the built-in path.
  if (auto replaced = core::call_if_replaced("_staged_context_text", {item, roots_value(private_roots), pii})) {
    if (!replaced->is_str()) platform::throw_type_error("_staged_context_text must return str");
    return replaced->as_str();
  }
  return staged_context_text(item, private_roots, pii);
}

}  // namespace deliberation::context
