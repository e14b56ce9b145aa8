// Bytes to text as Python's UTF-8 codec does it (strict and errors="replace"), and
// universal newlines.
#include <cstdio>
#include <memory>

#include "platform/host/error.h"

#include "platform/text/text.h"
#include "platform/text/utf8_codec.h"

namespace platform::text {

namespace {

using detail::Utf8Fault;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

const char* reason_of(Utf8Fault fault) {
  return fault == Utf8Fault::InvalidStart ? "invalid start byte"
         : fault == Utf8Fault::Truncated  ? "unexpected end of data"
                                          : "invalid continuation byte";
}

// UnicodeDecodeError's str(): it names one byte, or the span.
std::string decode_error_text(const std::string& encoding, std::string_view bytes, size_t start, size_t end,
                              const std::string& reason) {
  // Large enough for the longer form with two 20-digit positions.
  char buf[96];
  // end is exclusive, so start 3 and end 5 print as "3-4", while start 3 and end 4 name the single
  // byte.
  if (end == start + 1)
    std::snprintf(buf, sizeof buf, "byte 0x%02x in position %zu", static_cast<unsigned>(bytes_of(bytes)[start]), start);
  else
    std::snprintf(buf, sizeof buf, "bytes in position %zu-%zu", start, end - 1);
  return "'" + encoding + "' codec can't decode " + buf + ": " + reason;
}

// The offending span: its byte offset, its length and the kind that selects the message.
struct Fault {
  size_t start, len;
  Utf8Fault kind;
};

// from must lie on a character boundary, since reading starts there as if at a new character.
// Positions in the result count from the start of bytes, not from from.
std::optional<Fault> first_fault(std::string_view bytes, size_t from = 0) {
  const unsigned char* p = bytes_of(bytes);
  for (size_t i = from; i < bytes.size();) {
    if (p[i] < 0x80) {
      i = detail::skip_ascii(bytes, i);
      continue;
    }
    const auto step = detail::read_utf8(p + i, bytes.size() - i, false);
    if (step.fault != Utf8Fault::None) return Fault{i, step.len, step.fault};
    i += step.len;
  }
  return std::nullopt;
}

}  // namespace

// On failure the result is empty and the message goes to error, if given.
std::optional<std::string> decode_utf8_strict(std::string_view bytes, std::string* error) {
  if (!is_strict_utf8(bytes, error)) return std::nullopt;
  return std::string(bytes);
}

// error may be null, and it is left untouched when the bytes are valid.
bool is_strict_utf8(std::string_view bytes, std::string* error) {
  const std::optional<Fault> fault = first_fault(bytes);
  if (fault && error)
    *error = decode_error_text("utf-8", bytes, fault->start, fault->start + fault->len, reason_of(fault->kind));
  return !fault;
}

void check_strict_utf8(std::string_view bytes) {
  if (const std::optional<Fault> fault = first_fault(bytes))
    throw_decode_error("utf-8", bytes, fault->start, fault->start + fault->len, reason_of(fault->kind));
}

// Repeats the strict scan, stepping over each encoded surrogate it stops at, until the end or a
// fault of another kind.
void check_utf8_surrogatepass(std::string_view bytes) {
  const unsigned char* p = bytes_of(bytes);
  for (size_t from = 0;;) {
    const std::optional<Fault> fault = first_fault(bytes, from);
    if (!fault) return;
    // The handler takes one encoded surrogate at the fault and lets the codec go on.
    const size_t i = fault->start;
    // ED followed by A0 to BF and a continuation byte encodes U+D800 to U+DFFF; ED A0 80 is
    // U+D800. The length check comes first so that the reads stay in bounds.
    if (i + 3 <= bytes.size() && p[i] == 0xED && p[i + 1] >= 0xA0 && p[i + 1] <= 0xBF &&
        detail::is_continuation(p[i + 2])) {
      // Resumes after the whole three-byte surrogate, whatever length the fault reported.
      from = i + 3;
      continue;
    }
    throw_decode_error("utf-8", bytes, i, i + fault->len, reason_of(fault->kind));
  }
}

void throw_decode_error(std::string encoding, std::string_view bytes, size_t start, size_t end, std::string reason) {
  Error e(ErrorKind::UnicodeDecodeError, decode_error_text(encoding, bytes, start, end, reason));
  // The message was built above, before encoding and reason are moved from. The bytes are copied
  // into shared storage, so the exception can outlive the caller's buffer.
  e.with_unicode_detail({std::move(encoding), std::make_shared<const std::string>(bytes), start, end, std::move(reason)});
  throw e;
}

// Writes one U+FFFD for each fault that read_utf8 reports, covering the length it gives.
std::string decode_utf8_replace(std::string_view bytes) {
  static constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";
  const unsigned char* p = bytes_of(bytes);
  std::string out;
  out.reserve(bytes.size());
  size_t clean_from = 0;  // start of the valid stretch not yet copied
  for (size_t i = 0; i < bytes.size();) {
    if (p[i] < 0x80) {
      i = detail::skip_ascii(bytes, i);
      continue;
    }
    const auto step = detail::read_utf8(p + i, bytes.size() - i, false);
    if (step.fault != Utf8Fault::None) {
      // Valid bytes are copied in whole stretches. For "a", FF, "b", the fault at 1 writes "a" and
      // U+FFFD and moves clean_from to 2; the final append adds "b".
      out.append(bytes.substr(clean_from, i - clean_from));
      out.append(REPLACEMENT_UTF8);
      clean_from = i + step.len;
    }
    // Reached for valid and faulty steps alike, keeping i level with clean_from after a fault.
    i += step.len;
  }
  out.append(bytes.substr(clean_from));
  return out;
}

// Turns both "\r\n" and a lone "\r" into "\n", so "a\r\r\nb" becomes "a\n\nb". Working by bytes
// suits UTF-8, where "\r" cannot occur inside a longer character.
std::string universal_newlines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') {
      out.push_back(s[i]);
      continue;
    }
    out.push_back('\n');
    // Skips the "\n" of a pair, which has already been written.
    if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace platform::text
