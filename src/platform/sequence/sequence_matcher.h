// Python's difflib.SequenceMatcher(None, a, b) for texts: Ratcliff/Obershelp matching with
// no junk and the automatic rule for popular elements (sequences of 200 or more), giving
// the same matching blocks and the same double from ratio() as difflib.
//
// The matcher is built once for b (its position index and popular elements, as difflib's
// set_seq2 does) and compared with any number of a sequences; it is read-only after
// construction, so one matcher may serve several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sequence {

struct Block {
  size_t a;  // start in a
  size_t b;  // start in b
  size_t size;
  friend bool operator==(const Block&, const Block&) = default;
};

// Elements are bytes (char) or code points (char32_t).
template <class CharT>
class BasicSequenceMatcher {
 public:
  using View = std::basic_string_view<CharT>;

  // b is copied; Error(ValueError) beyond 2^32 - 1 elements.
  explicit BasicSequenceMatcher(View b);

  View b() const { return b_; }
  // An element of b that occurs more than len(b) // 100 + 1 times when len(b) >= 200;
  // difflib leaves such elements out of its index.
  bool is_popular(CharT element) const;

  // find_longest_match(alo, ahi, blo, bhi) against this b.
  Block find_longest_match(View a, size_t alo, size_t ahi, size_t blo, size_t bhi) const;
  // get_matching_blocks(): sorted, adjacent blocks merged, ending with (len(a), len(b), 0).
  std::vector<Block> matching_blocks(View a) const;
  // The number of matching elements: the sum of the sizes of the matching blocks.
  size_t matching_elements(View a) const;

  double ratio(View a) const;             // 2.0 * M / (len(a) + len(b)); 1.0 when both empty
  double quick_ratio(View a) const;       // the same over the multiset intersection
  double real_quick_ratio(View a) const;  // the same over min(len(a), len(b))

 private:
  struct Entry {
    CharT element;
    uint32_t begin;  // into positions_
    uint32_t end;
    bool popular;
  };
  // The positions of `element` in b in ascending order (empty when popular or absent).
  std::span<const uint32_t> positions_of(CharT element) const;
  // The blocks of the recursive longest-match search, in the order found.
  std::vector<Block> raw_blocks(View a) const;
  const Entry* find_entry(CharT element) const;

  std::basic_string<CharT> b_;
  std::vector<uint32_t> positions_;
  std::vector<Entry> entries_;             // code points: sorted by element
  std::vector<uint32_t> byte_offsets_;     // bytes: 257 offsets into positions_
  std::vector<uint8_t> byte_popular_;      // bytes: 256 flags
};

using ByteSequenceMatcher = BasicSequenceMatcher<char>;
using SequenceMatcher = BasicSequenceMatcher<char32_t>;

// SequenceMatcher(None, a, b).ratio() of two UTF-8 texts, compared by code point (bytes
// directly when both are ASCII).
double ratio(std::string_view a, std::string_view b);
// 2.0 * matches / total in double arithmetic, as difflib computes every ratio.
double calculate_ratio(size_t matches, size_t total);

}  // namespace platform::sequence
