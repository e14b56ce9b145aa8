/*
 * Reads ISO date texts in two separate grammars and writes dates back. fromisoformat_310 walks the
 * UTF-8 bytes through a Cursor and uses one clock-field parser for both the time and the UTC
 * offset, while strptime_ymd decodes to code points first, because its pattern accepts Unicode
 * digits. Both match the text before valid_civil_date rejects impossible dates, and both answer
 * bad input with an empty optional.
 */
#include "platform/clock/iso_format.h"

#include <string>

#include "platform/text/text.h"

namespace platform::clock {

namespace {

// The bytes of the text as CPython's parser walks them: past the end reads as NUL.
struct Cursor {
  std::string_view s;
  char at(size_t i) const { return i < s.size() ? s[i] : '\0'; }
};

// Takes exactly n ASCII digits and moves p past them. On failure neither p nor out changes; a text
// that ends too early fails as well, since NUL is no digit.
bool parse_digits(const Cursor& c, size_t& p, int& out, size_t n) {
  int value = 0;
  for (size_t i = 0; i < n; ++i) {
    char ch = c.at(p + i);
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  out = value;
  p += n;
  return true;
}

// [HH[:MM[:SS]]][.fff[fff]] between p and end: 0 at success, 1 when something is left
// over, negative when malformed (CPython's parse_hh_mm_ss_ff).
int parse_hh_mm_ss_ff(const Cursor& c, size_t p, size_t end, int* vals[3], int& microsecond) {
  for (int i = 0; i < 3; ++i) {
    if (!parse_digits(c, p, *vals[i], 2)) return -3;
    char ch = c.at(p++);
    // At the end of the range the character just consumed decides: NUL means the text is over (0),
    // anything else is left over (1). For "12:30+02:00" the call that reads "12:30" sees the "+"
    // and returns 1.
    if (p >= end) return ch != '\0';
    if (ch == ':') continue;
    if (ch == '.') break;
    return -4;
  }
  size_t remains = end - p;
  if (remains != 6 && remains != 3) return -3;
  if (!parse_digits(c, p, microsecond, remains)) return -3;
  // ".250" is read as 250 and scaled to 250000 microseconds.
  if (remains == 3) microsecond *= 1000;
  return c.at(p) != '\0';
}

int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

}  // namespace

bool valid_civil_date(int year, int month, int day) {
  // The month test must stay ahead of days_in_month, which indexes its table with month - 1
  // unchecked.
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

std::optional<IsoDateTime> fromisoformat_310(std::string_view text) {
  // Python encodes the text to UTF-8 first; a lone surrogate fails that, except as the
  // separator, which 3.10 replaces by "T" beforehand.
  const Cursor c{text};
  // The defaults stand for midnight without an offset, which is what a bare ten-character date
  // returns.
  IsoDateTime out;
  size_t p = 0;
  if (!parse_digits(c, p, out.date.year, 4) || c.at(p++) != '-' || !parse_digits(c, p, out.date.month, 2) ||
      c.at(p++) != '-' || !parse_digits(c, p, out.date.day, 2))
    return std::nullopt;
  if (text.size() > 10) {
    const unsigned char lead = static_cast<unsigned char>(text[10]);
    // The separator may be a UTF-8 character of one to four bytes, so its lead byte tells where
    // the time starts: 11 after "T", 12, 13 or 14 after a longer one.
    size_t start = (lead & 0x80) == 0 ? 11 : (lead & 0xF0) == 0xE0 ? 13 : (lead & 0xF0) == 0xF0 ? 14 : 12;
    if (start > text.size() || text::has_surrogate(text.substr(start))) return std::nullopt;
    const size_t end = text.size();
    size_t tz = start;
    // The first sign after the separator starts the offset. Without one, tz stops at end, or one
    // past it when nothing follows the separator, hence the ">=" below.
    do {
      if (c.at(tz) == '+' || c.at(tz) == '-') break;
    } while (++tz < end);
    int* vals[3] = {&out.hour, &out.minute, &out.second};
    int rv = parse_hh_mm_ss_ff(c, start, tz, vals, out.microsecond);
    if (rv < 0) return std::nullopt;
    if (tz >= end) {
      // A leftover character is fine only when it is the sign of an offset.
      if (rv == 1) return std::nullopt;
    } else {
      const size_t tzlen = end - tz;
      // The lengths count the sign: "+HH:MM" is 6, "+HH:MM:SS" is 9 and "+HH:MM:SS.ffffff" is 16.
      if (tzlen != 6 && tzlen != 9 && tzlen != 16) return std::nullopt;
      const int sign = c.at(tz) == '-' ? -1 : 1;
      int h = 0, m = 0, s = 0, us = 0;
      int* tz_vals[3] = {&h, &m, &s};
      if (parse_hh_mm_ss_ff(c, tz + 1, end, tz_vals, us) != 0) return std::nullopt;
      const int64_t total = sign * ((static_cast<int64_t>(h) * 3600 + m * 60 + s) * 1000000 + us);
      // An offset must be shorter than a day either way: "-05:30" gives -19800000000 and passes,
      // "+24:00" fails.
      if (total <= -86400000000LL || total >= 86400000000LL) return std::nullopt;
      out.offset_us = total;
    }
  }
  if (!valid_civil_date(out.date.year, out.date.month, out.date.day) || out.hour > 23 || out.minute > 59 ||
      out.second > 59)
    return std::nullopt;
  return out;
}

namespace {

// One piece of the strptime pattern at code point i of `cps`; Python's \d is any Unicode
// decimal digit, while the bracketed ranges are ASCII.
bool ascii_in(char32_t cp, char lo, char hi) { return cp >= static_cast<char32_t>(lo) && cp <= static_cast<char32_t>(hi); }
bool any_digit(char32_t cp) { return text::is_decimal(cp); }
int digit_of(char32_t cp);

bool at(const std::u32string& s, size_t i, bool (*test)(char32_t)) { return i < s.size() && test(s[i]); }

}  // namespace

std::optional<CivilDate> strptime_ymd(std::string_view text) {
  const std::u32string s = text::decode(text);
  auto digits_value = [&](size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) v = v * 10 + digit_of(s[i]);
    return v;
  };
  // (?P<Y>\d\d\d\d)-(?P<m>1[0-2]|0[1-9]|[1-9])-(?P<d>3[01]|[12]\d|0[1-9]|[1-9]| [1-9]),
  // alternatives tried in order; the first full match decides, and must end the text.
  for (size_t i = 0; i < 4; ++i)
    if (!at(s, i, any_digit)) return std::nullopt;
  if (s.size() < 5 || s[4] != U'-') return std::nullopt;
  auto cp = [&](size_t i) -> char32_t { return i < s.size() ? s[i] : 0; };
  const size_t m0 = 5;
  // Month widths to try, in the pattern's order. "12" offers 2 and then 1, while the "1" of "1-05"
  // offers only 1; the dash after the month settles which one holds.
  size_t month_widths[3] = {0, 0, 0};
  size_t n_month = 0;
  if (cp(m0) == U'1' && ascii_in(cp(m0 + 1), '0', '2')) month_widths[n_month++] = 2;
  if (cp(m0) == U'0' && ascii_in(cp(m0 + 1), '1', '9')) month_widths[n_month++] = 2;
  if (ascii_in(cp(m0), '1', '9')) month_widths[n_month++] = 1;
  for (size_t a = 0; a < n_month; ++a) {
    const size_t dash = m0 + month_widths[a];
    if (cp(dash) != U'-') continue;
    const size_t d0 = dash + 1;
    // The first day alternative that fits is final. In "2026-07-32" the "3" matches alone, so the
    // "2" is left over and the text is refused.
    size_t width = 0;
    size_t digits_at = d0;
    if (cp(d0) == U'3' && (cp(d0 + 1) == U'0' || cp(d0 + 1) == U'1')) width = 2;
    else if ((cp(d0) == U'1' || cp(d0) == U'2') && d0 + 1 < s.size() && any_digit(s[d0 + 1])) width = 2;
    else if (cp(d0) == U'0' && ascii_in(cp(d0 + 1), '1', '9')) width = 2;
    else if (ascii_in(cp(d0), '1', '9')) width = 1;
    else if (cp(d0) == U' ' && ascii_in(cp(d0 + 1), '1', '9')) { width = 2; digits_at = d0 + 1; }
    if (width == 0) continue;
    if (d0 + width != s.size()) return std::nullopt;  // "unconverted data remains"
    CivilDate out{digits_value(0, 4), digits_value(m0, month_widths[a]),
                  digits_value(digits_at, d0 + width - digits_at)};
    // The pattern lets "2026-02-30" and the year "0000" through; the calendar check stops them.
    if (!valid_civil_date(out.year, out.month, out.day)) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

namespace {
int digit_of(char32_t cp) {
  if (cp >= U'0' && cp <= U'9') return static_cast<int>(cp - U'0');
  // A Unicode decimal digit: its value is its offset in its run of ten.
  std::string one = text::encode(std::u32string_view(&cp, 1));
  auto v = text::parse_int(one);
  return v && v->is_small_int() ? static_cast<int>(v->as_int()) : 0;
}
}  // namespace

std::string iso_date(const CivilDate& d) {
  std::string out = "0000-00-00";
  // Fills width digits from right to left, end being the index of the last one, so the year 33
  // becomes "0033".
  auto put = [&](size_t end, int value, int width) {
    for (int i = 0; i < width; ++i, value /= 10) out[end - static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  put(3, d.year, 4);
  put(6, d.month, 2);
  put(9, d.day, 2);
  return out;
}

}  // namespace platform::clock
