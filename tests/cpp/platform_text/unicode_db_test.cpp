// Edges of the character database that texts from the host never reach: code points
// beyond the range, and the rule-based Hangul forms beside table ones.
#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "platform/text/unicode_db.h"

namespace text = platform::text;
namespace ucd = platform::text::ucd;

namespace {

TEST(UnicodeDb, BeyondTheRangeReadsAsUnassigned) {
  for (const char32_t cp : {char32_t{0x110000}, char32_t{0x7FFFFFFF}, char32_t{0xFFFFFFFF}}) {
    EXPECT_STREQ(text::category(cp), "Cn");
    EXPECT_FALSE(text::is_alnum(cp) || text::is_decimal(cp) || text::is_space(cp) || text::is_alpha(cp));
    EXPECT_EQ(ucd::combining_class(cp), 0);
    EXPECT_TRUE(ucd::canonical_decomposition(cp).empty());
    EXPECT_TRUE(ucd::compatibility_decomposition(cp).empty());
  }
}

TEST(UnicodeDb, HangulByRuleAndCompositesByTable) {
  // U+D4DB = U+1111 U+1171 U+11B6; U+00C5 = A + ring; U+212B (angstrom) is a singleton.
  EXPECT_EQ(text::nfd("\xed\x93\x9b"), "\xe1\x84\x91\xe1\x85\xb1\xe1\x86\xb6");
  EXPECT_EQ(text::nfc("\xe1\x84\x91\xe1\x85\xb1\xe1\x86\xb6"), "\xed\x93\x9b");
  EXPECT_EQ(ucd::compose(U'A', 0x030A), char32_t{0x00C5});
  EXPECT_EQ(ucd::compose(U'A', U'B'), char32_t{0});
  EXPECT_EQ(text::nfc("\xe2\x84\xab"), "\xc3\x85");
}

}  // namespace
