/*
 * Decides whether an int of a given number of decimal digits may be converted, and raises
 * ValueError when not. Both checks go through exceeded_digit_limit, which asks int_max_str_digits
 * only for longer numbers; that calls the installed reader or falls back to the default. The
 * reader pointer is the only mutable state, atomic so that it can be replaced while other threads
 * convert.
 */
#include "platform/text/int_digit_limit.h"

#include <atomic>
#include <string>

#include "platform/host/error.h"

namespace platform::text {

namespace {

constexpr int kDefaultLimit = 4300;
// Python asks for its limit only past this many digits (its lowest settable limit).
constexpr size_t kThreshold = 640;

std::atomic<int (*)()> limit_reader{nullptr};

}  // namespace

int exceeded_digit_limit(size_t digits) {
  if (digits <= kThreshold) return 0;
  const int limit = int_max_str_digits();
  // With a limit of 4300, 4300 digits give 0 and 4301 give 4300. Testing limit > 0 first keeps a
  // negative limit from becoming huge in the cast.
  return limit > 0 && digits > static_cast<size_t>(limit) ? limit : 0;
}

int int_max_str_digits() {
  int (*reader)() = limit_reader.load(std::memory_order_acquire);
  return reader ? reader() : kDefaultLimit;
}

void set_int_max_str_digits_reader(int (*reader)()) { limit_reader.store(reader, std::memory_order_release); }

void check_digits_to_int(size_t digits) {
  if (int limit = exceeded_digit_limit(digits))
    throw_value_error("Exceeds the limit (" + std::to_string(limit) +
                      " digits) for integer string conversion: value has " + std::to_string(digits) +
                      " digits; use sys.set_int_max_str_digits() to increase the limit");
}

void check_digits_to_str(size_t digits) {
  if (int limit = exceeded_digit_limit(digits))
    throw_value_error("Exceeds the limit (" + std::to_string(limit) +
                      " digits) for integer string conversion; use sys.set_int_max_str_digits() to increase the limit");
}

}  // namespace platform::text
