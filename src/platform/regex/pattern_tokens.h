// Reads a Python pattern (or replacement template) the way re's tokenizer does: one
// character, or a backslash with the character after it, at a time. Positions count
// code points.
#pragma once

#include <optional>
#include <string>

namespace platform::regex::detail {

struct Token {
  char32_t c = 0;
  bool escaped = false;  // "\c"
  bool present = false;  // false at the end of the text

  size_t length() const { return present ? (escaped ? 2 : 1) : 0; }
  bool is(char32_t ch) const { return present && !escaped && c == ch; }
  std::u32string text() const;  // as written ("\\x" or "x")
};

class Tokenizer {
 public:
  explicit Tokenizer(const std::u32string& text);

  const Token& next() const { return next_; }
  bool at_end() const { return !next_.present; }
  Token get();
  bool match(char32_t c);  // consumes the plain character c when it comes next
  size_t tell() const { return index_ - next_.length(); }
  void seek(size_t index);
  const std::u32string& text() const { return text_; }

  // Up to n plain characters for which pred holds.
  template <typename Pred>
  std::u32string get_while(size_t n, Pred pred) {
    std::u32string out;
    while (out.size() < n && next_.present && !next_.escaped && pred(next_.c)) out += get().c;
    return out;
  }
  // Everything up to the plain terminator, which is consumed; errors as Python's.
  std::u32string get_until(char32_t terminator, const std::string& what);

  [[noreturn]] void error(const std::string& message, size_t offset = 0) const;

 private:
  void advance();
  const std::u32string& text_;
  size_t index_ = 0;
  Token next_;
};

bool is_ascii_digit(char32_t c);
bool is_octal_digit(char32_t c);
bool is_hex_digit(char32_t c);
bool is_ascii_letter(char32_t c);
// The escapes patterns and templates share: \a \b \f \n \r \t \v \\ (in a pattern, \b is
// a backspace only inside a class).
std::optional<char32_t> simple_escape(char32_t c);
char32_t octal_value(const std::u32string& digits);
std::string utf8(const std::u32string& s);

}  // namespace platform::regex::detail
