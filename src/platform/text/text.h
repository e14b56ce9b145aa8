// Text helpers with Python str semantics. Every length, index and cut counts code
// points, never bytes. Input texts are UTF-8, where a lone surrogate may appear in its
// 3-byte encoded form (see value.h); helpers treat it as the code point it encodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.h"

namespace platform::text {

// --- code points -------------------------------------------------------------------
// Decodes UTF-8 (surrogate encodings allowed). The input is assumed valid; a stray byte
// decodes as U+FFFD so that nothing here can fail.
std::u32string decode(std::string_view s);
std::string encode(std::u32string_view cps);
void append_utf8(std::string& out, char32_t cp);
size_t length(std::string_view s);                      // len(s)
std::string prefix(std::string_view s, size_t n);       // s[:n]
std::string suffix(std::string_view s, size_t n);       // s[-n:] (n == 0 gives "")
std::string slice(std::string_view s, int64_t start, int64_t stop);  // s[start:stop], negatives as Python
// Byte offset of the code point at index cp_index (or s.size() when past the end).
size_t byte_offset(std::string_view s, size_t cp_index);
// s[:n] and s[-n:] as views into s, without a copy.
std::string_view prefix_view(std::string_view s, size_t n);
std::string_view suffix_view(std::string_view s, size_t n);
// len(s) > n, without counting past n code points.
bool longer_than(std::string_view s, size_t n);

// --- white space and lines ---------------------------------------------------------
bool is_space(char32_t cp);                             // str.isspace
// Bytes of the white space character that starts at byte i (i < s.size()), or 0.
size_t space_at(std::string_view s, size_t i);
std::string_view strip_view(std::string_view s);        // str.strip() without a copy
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
std::string strip_chars(std::string_view s, std::string_view chars);  // str.strip(chars)
// str.splitlines(): LF, CR, CRLF, VT, FF, U+001C-001E, U+0085, U+2028, U+2029.
std::vector<std::string_view> splitlines(std::string_view s);
// str.split("\n").
std::vector<std::string_view> split_lf(std::string_view s);
// str.split() with no argument: runs of white space, none empty.
std::vector<std::string_view> split_whitespace(std::string_view s);
std::string replace(std::string_view s, std::string_view old, std::string_view with);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
bool starts_with(std::string_view s, std::string_view p);
bool ends_with(std::string_view s, std::string_view p);
bool contains(std::string_view s, std::string_view needle);
// True when s holds any of the needles (any range of texts).
template <class Needles>
bool contains_any(std::string_view s, const Needles& needles) {
  for (std::string_view n : needles)
    if (contains(s, n)) return true;
  return false;
}

// --- case and normalisation ----------------------------------------------------------
std::string lower(std::string_view s);     // str.lower(): full mapping, final sigma
std::string upper(std::string_view s);     // str.upper(): full mapping (ß -> SS)
std::string casefold(std::string_view s);  // str.casefold(): full case folding
std::string nfkd(std::string_view s);      // unicodedata.normalize("NFKD", s)
std::string nfkc(std::string_view s);
std::string nfc(std::string_view s);
std::string nfd(std::string_view s);
// unicodedata.category(ch): two letters, "Lu", "Cn", ...
const char* category(char32_t cp);
bool is_alnum(char32_t cp);    // str.isalnum for one character
bool is_alpha(char32_t cp);    // str.isalpha for one character
bool is_decimal(char32_t cp);  // str.isdecimal
bool is_identifier(std::u32string_view s);  // str.isidentifier
bool is_ascii(std::string_view s);

// --- decoding bytes ---------------------------------------------------------------------
// Strict UTF-8 (no surrogates). On failure returns nullopt and sets *error to Python's
// UnicodeDecodeError text: "'utf-8' codec can't decode byte 0xff in position 3: invalid start byte".
std::optional<std::string> decode_utf8_strict(std::string_view bytes, std::string* error = nullptr);
// The same test without a copy: true when the bytes are strict UTF-8.
bool is_strict_utf8(std::string_view bytes, std::string* error = nullptr);
// Error(UnicodeDecodeError) with Python's text and five arguments ("utf-8", the bytes,
// start, end, reason) when the bytes are not strict UTF-8.
void check_strict_utf8(std::string_view bytes);
// The same for bytes.decode("utf-8", "surrogatepass"): encoded surrogates pass.
void check_utf8_surrogatepass(std::string_view bytes);
// bytes.decode("utf-16-le"/"-be" or "utf-32-le"/"-be", "surrogatepass") as UTF-8, a lone
// surrogate in its 3-byte form; the first `skip` bytes (a byte-order mark) are left out
// but count in the error's positions, as Python's "utf-16" and "utf-32" codecs count them.
std::string decode_utf16_surrogatepass(std::string_view bytes, size_t skip, bool big_endian);
std::string decode_utf32_surrogatepass(std::string_view bytes, size_t skip, bool big_endian);
// That error for a failing span of any codec's input.
[[noreturn]] void throw_decode_error(std::string encoding, std::string_view bytes, size_t start, size_t end,
                                     std::string reason);
// errors="replace": one U+FFFD per maximal invalid subpart, as CPython does.
std::string decode_utf8_replace(std::string_view bytes);
// Universal newlines: CRLF and lone CR become LF.
std::string universal_newlines(std::string_view s);
// True when s holds an encoded surrogate (which cannot be written as UTF-8).
bool has_surrogate(std::string_view s);
// Error(UnicodeEncodeError) with Python's text ("'utf-8' codec can't encode character
// '\udc80' in position 3: surrogates not allowed") when s holds an encoded surrogate.
void check_utf8_encodable(std::string_view s);
// That error for the run of surrogates starting at byte `byte_at`, code point `cp_at` of s.
[[noreturn]] void throw_unencodable_surrogates(std::string_view s, size_t byte_at, size_t cp_at);

// --- numbers as Python reads and writes them ----------------------------------------------
// int(text): optional sign, decimal digits (any Unicode Nd), single "_" between digits,
// surrounding white space. An Int, or a BigInt beyond int64; nullopt when not a number,
// or when it has more digits than Python's limit (their count then in *too_many_digits).
std::optional<Value> parse_int(std::string_view s, size_t* too_many_digits = nullptr);
// float(text): decimal literals, inf/infinity/nan in any case with a sign, "_" between
// digits, surrounding white space; nullopt when not a number.
std::optional<double> parse_float(std::string_view s);
// int(x) of a plain value: the same conversion as py_int (python_builtins.h).
Value int_of(const Value& v);
// repr(float): shortest round-trip text; "1.0", "1e+16", "1e-05", "inf", "nan".
std::string repr_float(double d);
// round(x, ndigits) for a float and 0 <= ndigits <= 80 (the callers' 3, 4 and 6): to nearest
// on the exact binary value, ties to even.
double round_digits(double x, int ndigits);
// str(x) and repr(x) of a plain value, as Python prints them ("None", "True", "['a', 1]").
// A host object gives its own text.
std::string str_of(const Value& v);
std::string repr_of(const Value& v);
// repr() of a str: quotes and escapes chosen as Python does.
std::string repr_str(std::string_view s);

}  // namespace platform::text
