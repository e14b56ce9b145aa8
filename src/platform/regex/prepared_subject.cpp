#include "platform/regex/prepared_subject.h"

#include <cstring>
#include <iterator>

#include "platform/regex/python_sets.h"

namespace platform::regex::detail {

namespace {

// An encoded surrogate is ED A0..BF xx. The blocks' characters are EE 80..9F xx (U+E000),
// EE A0..BF xx (U+E800) and EF 80..9F xx (U+F000): a stand-in keeps the surrogate's
// last byte and its second byte's offset.
constexpr unsigned char SURROGATE_LEAD = 0xED;
constexpr unsigned char SURROGATE_SECOND_MIN = 0xA0;
struct BlockBytes {
  unsigned char lead, second_min;
};
constexpr BlockBytes BLOCK_BYTES[] = {{0xEE, 0x80}, {0xEE, 0xA0}, {0xEF, 0x80}};
constexpr size_t BLOCK_COUNT = std::size(BLOCK_BYTES);
static_assert(BLOCK_COUNT == std::size(STAND_IN_BLOCKS));

unsigned char byte_at(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool surrogate_at(std::string_view s, size_t i) {
  return i + 2 < s.size() && byte_at(s, i) == SURROGATE_LEAD && byte_at(s, i + 1) >= SURROGATE_SECOND_MIN &&
         is_continuation(byte_at(s, i + 1)) && is_continuation(byte_at(s, i + 2));
}

// The first block from which the text holds no character (the first when all are used:
// then what a pattern says of that block cannot be told from the stand-ins).
size_t free_block(std::string_view s) {
  bool used[BLOCK_COUNT] = {};
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    const unsigned char lead = byte_at(s, i), second = byte_at(s, i + 1);
    for (size_t b = 0; b < BLOCK_COUNT; ++b)
      if (lead == BLOCK_BYTES[b].lead && second >= BLOCK_BYTES[b].second_min && second < BLOCK_BYTES[b].second_min + 0x20)
        used[b] = true;
  }
  for (size_t b = 0; b < BLOCK_COUNT; ++b)
    if (!used[b]) return b;
  return 0;
}

}  // namespace

PreparedSubject::PreparedSubject(std::string_view original) : text_(original) {
  const void* hit = original.empty() ? nullptr : std::memchr(original.data(), SURROGATE_LEAD, original.size());
  if (hit == nullptr) return;
  size_t i = static_cast<size_t>(static_cast<const char*>(hit) - original.data());
  size_t block = 0;
  bool copied = false;
  for (; i < original.size(); ++i) {
    if (!surrogate_at(original, i)) continue;
    if (!copied) {
      copy_.assign(original);
      copied = true;
      block = free_block(original);
      block_ = STAND_IN_BLOCKS[block];
    }
    copy_[i] = static_cast<char>(BLOCK_BYTES[block].lead);
    copy_[i + 1] = static_cast<char>(byte_at(original, i + 1) - SURROGATE_SECOND_MIN + BLOCK_BYTES[block].second_min);
    i += 2;
  }
  if (copied) text_ = copy_;
}

}  // namespace platform::regex::detail
