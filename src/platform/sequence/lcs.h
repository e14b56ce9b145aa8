// Length of the longest common subsequence of two byte strings, by the bit-parallel method
// (Hyyro's form of Allison-Dix): the match masks of b are built once, and each comparison
// costs len(a) * ceil(len(b) / 64) word operations.
//
// The matching blocks of a SequenceMatcher never cross, so they form a common subsequence:
// 2 * lcs / (len(a) + len(b)) is an upper bound of ratio(), tighter than quick_ratio().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::sequence {

class ByteLcs {
 public:
  explicit ByteLcs(std::string_view b);
  size_t b_length() const { return length_; }
  // The length of the longest common subsequence of a and b.
  size_t length(std::string_view a) const;

 private:
  size_t length_;
  size_t words_;
  std::array<uint16_t, 256> slot_of_{};  // byte -> its masks; slot 0 is all zeros
  std::vector<uint64_t> masks_;          // slots * words_
};

}  // namespace platform::sequence
