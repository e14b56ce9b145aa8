/*
 * Indexes one byte string as bit masks of where each byte occurs, then runs other strings over a
 * row of bits whose zeros add up to the common length.
 */
#include "platform/sequence/lcs.h"

#include <bit>

namespace platform::sequence {

ByteLcs::ByteLcs(std::string_view b) : length_(b.size()), words_((b.size() + 63) / 64) {
  size_t slots = 1;
  for (char c : b) {
    auto& slot = slot_of_[static_cast<unsigned char>(c)];
    // Numbering starts at 1, leaving slot 0 for bytes absent from b.
    if (slot == 0) slot = static_cast<uint16_t>(slots++);
  }
  masks_.assign(slots * words_, 0);
  for (size_t j = 0; j < b.size(); ++j) {
    const size_t slot = slot_of_[static_cast<unsigned char>(b[j])];
    masks_[slot * words_ + j / 64] |= uint64_t{1} << (j % 64);
  }
}

size_t ByteLcs::length(std::string_view a) const {
  if (words_ == 0 || a.empty()) return 0;
  // Bit j of v is 0 where the LCS of the prefix of a and b[0..j] grows.
  thread_local std::vector<uint64_t> v;
  v.assign(words_, ~uint64_t{0});
  for (char c : a) {
    const uint64_t* m = masks_.data() + slot_of_[static_cast<unsigned char>(c)] * words_;
    uint64_t carry = 0;
    for (size_t w = 0; w < words_; ++w) {
      const uint64_t x = v[w];
      const uint64_t u = x & m[w];
      const uint64_t sum = x + u;
      const uint64_t with_carry = sum + carry;
      // Either addition can wrap, and the carry must reach the next word for the row to act as one
      // long integer.
      carry = (sum < x) | (with_carry < sum);
      v[w] = with_carry | (x & ~m[w]);
    }
  }
  size_t zeros = 0;
  for (size_t w = 0; w < words_; ++w) {
    uint64_t word = ~v[w];
    // Only real positions count: with 70 bytes in b, the last word contributes its low 6 bits.
    if (w + 1 == words_ && length_ % 64) word &= (uint64_t{1} << (length_ % 64)) - 1;
    zeros += static_cast<size_t>(std::popcount(word));
  }
  return zeros;
}

}  // namespace platform::sequence
