// Translation of Python pattern syntax into PCRE2 syntax, and Python's compile errors.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/error.h"
#include "platform/regex/regex.h"

namespace rx = platform::regex;

namespace {

// One row holds a Python pattern, the flags passed with it and the exact PCRE2 text expected, so
// even an equivalent but differently spelled translation fails.
struct Case {
  const char* python;
  int flags;
  const char* pcre2;
};

// Escapes that name an ASCII letter come out as that letter and control characters as hex: \x41
// and \101 both give A, while \07 gives \x{7}. Sets are rebuilt with sorted, merged members, so
// [a-c_] puts the underscore first. Python has no POSIX classes, so [[:alpha:]] is a set of : [ a
// h l p followed by a literal ].
TEST(RegexTranslate, PythonSyntaxBecomesPcre2Syntax) {
  // Ignoring case is spelled out in the expected text as sets, not left to a PCRE2 option: i
  // becomes I, i, U+0130 and U+0131, and inside (?-i:a) the letter simply stays bare.
  const Case cases[] = {
      {R"(a\Zb\A)", rx::NOFLAG, R"(a\zb\A)"},
      {R"(\u00e9\U0001F600\x41)", rx::NOFLAG, R"(\x{e9}\x{1f600}A)"},
      {R"(\101\0\07)", rx::NOFLAG, R"(A\x{0}\x{7})"},
      {"x{,3}", rx::NOFLAG, "x{0,3}"},
      {"x{2,}y{2}z{1,2}w{,}", rx::NOFLAG, "x{2,}y{2}z{1,2}w*"},
      {"x{}y{a}{", rx::NOFLAG, R"(x\{\}y\{a\}\{)"},
      {"x{1,2", rx::NOFLAG, R"(x\{1\,2)"},
      {"(?P<word>a)(?P=word)", rx::NOFLAG, R"((a)\g{1})"},
      {R"((a)\1)", rx::NOFLAG, R"((a)\g{1})"},
      {R"(\s)", rx::NOFLAG,
       R"([\x{9}-\x{d}\x{1c}-\x{20}\x{85}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000}])"},
      {R"(\w\W\d\D\b)", rx::NOFLAG, R"(\w\W\d\D\b)"},
      {R"(\B)", rx::NOFLAG, R"(\B(?!\A\z))"},
      {"[a-c_]", rx::NOFLAG, R"([\_a-c])"},
      {R"([^\w\-])", rx::NOFLAG, R"([^\-\w])"},
      {"[]a]", rx::NOFLAG, R"([\]a])"},
      {"[a-]", rx::NOFLAG, R"([\-a])"},
      {"[[:alpha:]]", rx::NOFLAG, R"([\:\[ahlp]\])"},
      {"i", rx::IGNORECASE, R"([Ii\x{130}\x{131}])"},
      {"k1", rx::IGNORECASE, R"([Kk\x{212a}]1)"},
      {"[a-c]", rx::IGNORECASE, "[A-Ca-c]"},
      {"(?i)a", rx::NOFLAG, "[Aa]"},
      {"(?i:a)a", rx::NOFLAG, "(?:[Aa])a"},
      {"a(?-i:a)", rx::IGNORECASE, "[Aa](?:a)"},
      {".", rx::NOFLAG, "."},
      {".", rx::DOTALL, "(?s)."},
      {"(?s:.).", rx::NOFLAG, R"((?:(?s:.)).)"},
      {"(?-s:.)", rx::DOTALL, R"((?s)(?:\N))"},
      {"(?m)^a$", rx::NOFLAG, "(?m)^a$"},
      {"(?m:^)$", rx::NOFLAG, "(?:(?m:^))$"},
      {"a b # note\n c", rx::VERBOSE, "abc"},
      {R"(a\ b[ ])", rx::VERBOSE, R"(a\x{20}b[\x{20}])"},
      {"a(?#note)*", rx::NOFLAG, "a*"},
      {"(?>a+)b++c*?", rx::NOFLAG, "(?>a+)b++c*?"},
      {"(a)?(?(1)b|c)", rx::NOFLAG, "(a)?(?(1)b|c)"},
      {"(?<=a)(?<!b)(?=c)(?!d)", rx::NOFLAG, "(?<=a)(?<!b)(?=c)(?!d)"},
      // A subject without lone surrogates cannot match one (the stand-in form is compiled apart).
      {R"(\ud800)", rx::NOFLAG, "(?!)"},
      {"a#b", rx::NOFLAG, R"(a\#b)"},
  };
  // The streamed pattern names the failing row, since each row reports from the same source line.
  for (const auto& c : cases) {
    EXPECT_EQ(rx::translate(c.python, c.flags), c.pcre2) << c.python;
  }
}

// Returns the message of the platform::Error raised by compiling, or an empty string when the
// pattern compiles, so callers can tell refusal from success by comparing with "". An exception of
// another type is not caught and fails the test.
std::string compile_error(const std::string& pattern, int flags = rx::NOFLAG) {
  try {
    rx::Pattern::compile(pattern, flags);
  } catch (const platform::Error& e) {
    // Checking the kind here makes each caller assert ValueError too. A mismatch is recorded
    // without stopping, so the message is still returned and compared.
    EXPECT_EQ(e.kind(), platform::ErrorKind::ValueError) << pattern;
    return e.what();
  }
  return "";
}

TEST(RegexTranslate, BadPatternsFailWithPythonsMessages) {
  const std::pair<const char*, const char*> cases[] = {
      {"a{2}{3}", "multiple repeat at position 4"},
      {"a**", "multiple repeat at position 2"},
      {"*a", "nothing to repeat at position 0"},
      {"^*", "nothing to repeat at position 1"},
      {"(?P<a>x)(?P<a>y)", "redefinition of group name 'a' as group 2; was group 1 at position 12"},
      {"[z-a]", "bad character range z-a at position 1"},
      {R"([\w-z])", R"(bad character range \w-z at position 1)"},
      {"[a", "unterminated character set at position 0"},
      {"(a", "missing ), unterminated subpattern at position 0"},
      {"a)", "unbalanced parenthesis at position 1"},
      {R"(\q)", R"(bad escape \q at position 0)"},
      {R"([\q])", R"(bad escape \q at position 1)"},
      {R"(\x4)", R"(incomplete escape \x4 at position 0)"},
      {R"(\U00110000)", R"(bad escape \U00110000 at position 0)"},
      {R"(\2(a))", "invalid group reference 2 at position 1"},
      {R"((a\1))", "cannot refer to an open group at position 2"},
      {"(?P=zz)", "unknown group name 'zz' at position 4"},
      {"(?P<1>x)", "bad character in group name '1' at position 4"},
      {"(?<x)", "unknown extension ?<x at position 1"},
      {"(?z)", "unknown extension ?z at position 1"},
      {"a(?i)b", "global flags not at the start of the expression at position 1"},
      {"x{5,3}", "min repeat greater than max repeat at position 2"},
      {"(?#note", "missing ), unterminated comment at position 0"},
      {"\\", "bad escape (end of pattern) at position 0"},
      {"(?(2)a|b)", "invalid group reference 2 at position 3"},
      {"(?i-i:a)", "bad inline flags: flag turned on and off at position 5"},
      {"a\n(", "missing ), unterminated subpattern at position 2 (line 2, column 1)"},
  };
  // No flags are passed, so inline ones such as (?i) are the only flags in play. A pattern that
  // wrongly compiled would show up as an empty message.
  for (const auto& [pattern, message] : cases) {
    EXPECT_EQ(compile_error(pattern), message) << pattern;
  }
}

// Only the refusal is asserted, not its wording; compile_error still checks the kind.
TEST(RegexTranslate, UnsupportedAndEngineLimitsFailClosed) {
  // ASCII-only matching and character names are refused rather than half-done.
  EXPECT_NE(compile_error("(?a)x"), "");
  EXPECT_NE(compile_error(R"(\N{EM DASH})"), "");
  // PCRE2's own refusals surface as ValueError too.
  EXPECT_NE(compile_error("(?<=a+)b"), "");
  // PCRE2 caps a repeat count at 65535, so this pattern has valid syntax but exceeds the engine's
  // limit.
  EXPECT_NE(compile_error("x{70000}"), "");
}

}  // namespace
