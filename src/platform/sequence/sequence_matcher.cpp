#include "platform/sequence/sequence_matcher.h"

#include <algorithm>
#include <limits>

#include "platform/host/error.h"
#include "platform/text/text.h"

namespace platform::sequence {

namespace {

constexpr size_t POPULAR_MIN_LENGTH = 200;

// Run lengths of the longest-match scan, one slot per b position + 1, each stamped with
// the row (element of a) that wrote it: a slot written by an older row reads as no run, so
// nothing is ever cleared. Row numbers keep rising across calls on the thread.
struct RunSlot {
  uint64_t row;
  uint32_t length;
};

struct RunRows {
  std::vector<RunSlot> slots;
  uint64_t next_row = 1;

  // The row numbers for a scan of `rows` elements of a against a b of length lb.
  uint64_t begin(size_t lb, size_t rows) {
    if (slots.size() < lb + 1) slots.assign(lb + 1, RunSlot{0, 0});
    const uint64_t first = next_row;
    next_row += rows + 2;
    return first;
  }
};

RunRows& run_rows() {
  thread_local RunRows rows;
  return rows;
}

template <class CharT>
size_t as_index(CharT c) {
  if constexpr (sizeof(CharT) == 1)
    return static_cast<unsigned char>(c);
  else
    return static_cast<size_t>(c);
}

}  // namespace

double calculate_ratio(size_t matches, size_t total) {
  if (total == 0) return 1.0;
  return 2.0 * static_cast<double>(matches) / static_cast<double>(total);
}

template <class CharT>
BasicSequenceMatcher<CharT>::BasicSequenceMatcher(View b) : b_(b) {
  if (b.size() > std::numeric_limits<uint32_t>::max())
    throw_value_error("sequence too long for the matcher");
  const size_t n = b_.size();
  const bool autojunk = n >= POPULAR_MIN_LENGTH;
  const size_t limit = n / 100 + 1;  // popular: more occurrences than this
  positions_.resize(n);
  if constexpr (sizeof(CharT) == 1) {
    byte_offsets_.assign(257, 0);
    for (CharT c : b_) ++byte_offsets_[as_index(c) + 1];
    byte_popular_.assign(256, 0);
    for (size_t e = 0; e < 256; ++e) {
      if (autojunk && byte_offsets_[e + 1] > limit) byte_popular_[e] = 1;
      byte_offsets_[e + 1] += byte_offsets_[e];
    }
    std::vector<uint32_t> fill(byte_offsets_.begin(), byte_offsets_.end() - 1);
    for (size_t j = 0; j < n; ++j) positions_[fill[as_index(b_[j])]++] = static_cast<uint32_t>(j);
  } else {
    // Positions grouped by element, ascending within each group.
    std::vector<uint32_t> order(n);
    for (size_t j = 0; j < n; ++j) order[j] = static_cast<uint32_t>(j);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return b_[x] < b_[y]; });
    positions_ = std::move(order);
    for (size_t k = 0; k < n;) {
      size_t e = k;
      while (e < n && b_[positions_[e]] == b_[positions_[k]]) ++e;
      entries_.push_back({b_[positions_[k]], static_cast<uint32_t>(k), static_cast<uint32_t>(e),
                          autojunk && e - k > limit});
      k = e;
    }
  }
}

template <class CharT>
const typename BasicSequenceMatcher<CharT>::Entry* BasicSequenceMatcher<CharT>::find_entry(CharT element) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), element,
                             [](const Entry& x, CharT e) { return x.element < e; });
  return it != entries_.end() && it->element == element ? &*it : nullptr;
}

template <class CharT>
bool BasicSequenceMatcher<CharT>::is_popular(CharT element) const {
  if constexpr (sizeof(CharT) == 1) {
    return byte_popular_[as_index(element)] != 0;
  } else {
    const Entry* e = find_entry(element);
    return e && e->popular;
  }
}

template <class CharT>
std::span<const uint32_t> BasicSequenceMatcher<CharT>::positions_of(CharT element) const {
  if constexpr (sizeof(CharT) == 1) {
    const size_t e = as_index(element);
    if (byte_popular_[e]) return {};
    return {positions_.data() + byte_offsets_[e], positions_.data() + byte_offsets_[e + 1]};
  } else {
    const Entry* e = find_entry(element);
    if (!e || e->popular) return {};
    return {positions_.data() + e->begin, positions_.data() + e->end};
  }
}

template <class CharT>
Block BasicSequenceMatcher<CharT>::find_longest_match(View a, size_t alo, size_t ahi, size_t blo,
                                                      size_t bhi) const {
  size_t best_i = alo, best_j = blo, best_size = 0;
  RunRows& rows = run_rows();
  const uint64_t first_row = rows.begin(b_.size(), ahi - alo);
  RunSlot* slot = rows.slots.data();
  // For each i, the runs ending at (i, j) for every j where b[j] == a[i]: one longer than
  // the run ending at (i - 1, j - 1). The positions are visited downwards, so that a slot
  // is read before this row overwrites it; difflib visits them upwards and keeps the first
  // of equal runs, so within a row an equal run found later (further left) replaces it.
  // Across rows only a strictly longer run replaces the best: the earliest in a, then in
  // b, wins among the longest.
  size_t best_row = SIZE_MAX;
  for (size_t i = alo; i < ahi; ++i) {
    const uint64_t row = first_row + (i - alo) + 1;
    std::span<const uint32_t> js = positions_of(a[i]);
    auto lo = std::lower_bound(js.begin(), js.end(), static_cast<uint32_t>(blo));
    auto hi = std::lower_bound(lo, js.end(), static_cast<uint32_t>(bhi));
    for (auto it = hi; it != lo;) {
      const uint32_t j = *--it;
      const RunSlot& before = slot[j];  // the run ending at (i - 1, j - 1)
      const uint32_t k = before.row == row - 1 ? before.length + 1 : 1;
      slot[j + 1] = RunSlot{row, k};
      if (k > best_size || (k == best_size && best_row == i)) {
        best_i = i + 1 - k;
        best_j = j + 1 - k;
        best_size = k;
        best_row = i;
      }
    }
  }
  // Extend by equal elements on both sides; popular ones count here like any other.
  while (best_i > alo && best_j > blo && a[best_i - 1] == b_[best_j - 1]) {
    --best_i;
    --best_j;
    ++best_size;
  }
  while (best_i + best_size < ahi && best_j + best_size < bhi && a[best_i + best_size] == b_[best_j + best_size])
    ++best_size;
  return {best_i, best_j, best_size};
}

template <class CharT>
std::vector<Block> BasicSequenceMatcher<CharT>::raw_blocks(View a) const {
  struct Range {
    size_t alo, ahi, blo, bhi;
  };
  std::vector<Range> queue{{0, a.size(), 0, b_.size()}};
  std::vector<Block> found;
  while (!queue.empty()) {
    const Range r = queue.back();
    queue.pop_back();
    const Block x = find_longest_match(a, r.alo, r.ahi, r.blo, r.bhi);
    if (x.size == 0) continue;
    found.push_back(x);
    if (r.alo < x.a && r.blo < x.b) queue.push_back({r.alo, x.a, r.blo, x.b});
    if (x.a + x.size < r.ahi && x.b + x.size < r.bhi) queue.push_back({x.a + x.size, r.ahi, x.b + x.size, r.bhi});
  }
  return found;
}

template <class CharT>
std::vector<Block> BasicSequenceMatcher<CharT>::matching_blocks(View a) const {
  std::vector<Block> found = raw_blocks(a);
  std::sort(found.begin(), found.end(), [](const Block& x, const Block& y) {
    return x.a != y.a ? x.a < y.a : x.b != y.b ? x.b < y.b : x.size < y.size;
  });
  std::vector<Block> merged;
  Block current{0, 0, 0};
  for (const Block& next : found) {
    if (current.a + current.size == next.a && current.b + current.size == next.b) {
      current.size += next.size;
    } else {
      if (current.size) merged.push_back(current);
      current = next;
    }
  }
  if (current.size) merged.push_back(current);
  merged.push_back({a.size(), b_.size(), 0});
  return merged;
}

template <class CharT>
size_t BasicSequenceMatcher<CharT>::matching_elements(View a) const {
  size_t matches = 0;
  for (const Block& x : raw_blocks(a)) matches += x.size;
  return matches;
}

template <class CharT>
double BasicSequenceMatcher<CharT>::ratio(View a) const {
  return calculate_ratio(matching_elements(a), a.size() + b_.size());
}

template <class CharT>
double BasicSequenceMatcher<CharT>::quick_ratio(View a) const {
  size_t matches = 0;
  if constexpr (sizeof(CharT) == 1) {
    int64_t available[256];
    for (size_t e = 0; e < 256; ++e) available[e] = byte_offsets_[e + 1] - byte_offsets_[e];
    for (CharT c : a)
      if (available[as_index(c)]-- > 0) ++matches;
  } else {
    std::vector<int64_t> available(entries_.size());
    for (size_t k = 0; k < entries_.size(); ++k) available[k] = entries_[k].end - entries_[k].begin;
    for (CharT c : a) {
      const Entry* e = find_entry(c);
      if (e && available[static_cast<size_t>(e - entries_.data())]-- > 0) ++matches;
    }
  }
  return calculate_ratio(matches, a.size() + b_.size());
}

template <class CharT>
double BasicSequenceMatcher<CharT>::real_quick_ratio(View a) const {
  return calculate_ratio(std::min(a.size(), b_.size()), a.size() + b_.size());
}

template class BasicSequenceMatcher<char>;
template class BasicSequenceMatcher<char32_t>;

double ratio(std::string_view a, std::string_view b) {
  if (text::is_ascii(a) && text::is_ascii(b)) return ByteSequenceMatcher(b).ratio(a);
  const std::u32string a32 = text::decode(a);
  const std::u32string b32 = text::decode(b);
  return SequenceMatcher(b32).ratio(a32);
}

}  // namespace platform::sequence
