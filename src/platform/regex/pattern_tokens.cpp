/*
 * Splits a pattern into tokens with one token of lookahead. next_ holds the token to come and
 * index_ already stands behind it, so tell() subtracts its length to give the token's own
 * position. get, match and seek all refill next_ through advance, which is where a lone trailing
 * backslash is reported.
 */
#include "platform/regex/pattern_tokens.h"

#include "platform/regex/pattern_error.h"
#include "platform/text/text.h"

namespace platform::regex::detail {

std::u32string Token::text() const {
  std::u32string out;
  if (!present) return out;
  if (escaped) out += U'\\';
  out += c;
  return out;
}

// Keeps a reference, so the text must outlive the tokenizer. Loading the first token can already
// throw, for a text that is a single backslash.
Tokenizer::Tokenizer(const std::u32string& text) : text_(text) { advance(); }

void Tokenizer::advance() {
  if (index_ >= text_.size()) {
    next_ = Token{};
    return;
  }
  const char32_t c = text_[index_];
  if (c == U'\\') {
    if (index_ + 1 >= text_.size()) throw_pattern_error("bad escape (end of pattern)", text_, text_.size() - 1);
    next_ = Token{text_[index_ + 1], true, true};
    index_ += 2;
    return;
  }
  next_ = Token{c, false, true};
  index_ += 1;
}

Token Tokenizer::get() {
  Token t = next_;
  advance();
  return t;
}

bool Tokenizer::match(char32_t c) {
  if (!next_.is(c)) return false;
  advance();
  return true;
}

// The index must be the start of a token; landing behind a backslash would read the escaped
// character as a plain one.
void Tokenizer::seek(size_t index) {
  index_ = index;
  advance();
}

std::u32string Tokenizer::get_until(char32_t terminator, const std::string& what) {
  std::u32string result;
  while (true) {
    const Token t = get();
    if (!t.present) {
      if (result.empty()) error("missing " + what);
      // The offset leads back to the start of the name: for "(?P<ab" tell() is 6, less 2 gives
      // position 4.
      error("missing " + utf8(std::u32string(1, terminator)) + ", unterminated name", result.size());
    }
    if (t.is(terminator)) {
      if (result.empty()) error("missing " + what, 1);
      break;
    }
    // An escaped terminator does not end the name, and its backslash is kept in the result.
    result += t.text();
  }
  return result;
}

void Tokenizer::error(const std::string& message, size_t offset) const {
  throw_pattern_error(message, text_, tell() - offset);
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_octal_digit(char32_t c) { return c >= U'0' && c <= U'7'; }
bool is_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

std::optional<char32_t> simple_escape(char32_t c) {
  switch (c) {
    case U'a': return 0x07;
    case U'b': return 0x08;
    case U'f': return 0x0C;
    case U'n': return 0x0A;
    case U'r': return 0x0D;
    case U't': return 0x09;
    case U'v': return 0x0B;
    case U'\\': return U'\\';
    default: return std::nullopt;
  }
}

// Digits must already be octal, since none are checked here; "101" gives 65.
char32_t octal_value(const std::u32string& digits) {
  char32_t v = 0;
  for (const char32_t d : digits) v = v * 8 + (d - U'0');
  return v;
}

std::string utf8(const std::u32string& s) { return text::encode(s); }

}  // namespace platform::regex::detail
