#include "deliberation/finalize/claim_sentences.h"

#include <memory>

#include "platform/text/text.h"

namespace deliberation::finalize {

namespace text = platform::text;
using platform::Array;
using platform::Value;

namespace {

bool ends_sentence(char c) { return c == '.' || c == '!' || c == '?'; }
bool opens_sentence(char c) { return (c >= 'A' && c <= 'Z') || c == '[' || c == '(' || c == '"' || c == '\''; }
bool kept(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Compiled once, shared by every thread; never destroyed (threads may still read them at exit).
const std::vector<platform::regex::PatternPtr>& boilerplate_patterns() {
  static const auto& patterns = *[] {
    auto* out = new std::vector<platform::regex::PatternPtr>;
    for (std::string_view p : STR200_BOILERPLATE_PATTERNS)
      out->push_back(platform::regex::Pattern::compile(p, STR200_BOILERPLATE_FLAGS));
    return out;
  }();
  return patterns;
}

// Python's "x.method" on a value that is not text.
const std::string& text_or_no_attribute(const Value& v, std::string_view method) {
  if (!v.is_str()) platform::throw_no_attribute(v, method);
  return v.as_str();
}

void split_line(std::string_view line, const SentenceSink& each) {
  size_t start = 0;
  size_t i = 0;
  while (i < line.size()) {
    if (!ends_sentence(line[i])) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < line.size() && text::space_at(line, j)) j += text::space_at(line, j);
    // The whole white-space run after the mark, and a character that opens a sentence.
    if (j > i + 1 && j < line.size() && opens_sentence(line[j])) {
      std::string_view piece = text::strip_view(line.substr(start, i + 1 - start));
      if (!piece.empty()) each(piece);
      start = j;
    }
    i = j;
  }
  std::string_view piece = text::strip_view(line.substr(start));
  if (!piece.empty()) each(piece);
}

}  // namespace

void for_each_sentence(std::string_view text_in, const SentenceSink& each) {
  // Line by line, without a list of the lines: a long reply of short lines holds millions.
  size_t start = 0;
  while (start <= text_in.size()) {
    size_t end = text_in.find('\n', start);
    if (end == std::string_view::npos) end = text_in.size();
    std::string_view trimmed = text::strip_view(text_in.substr(start, end - start));
    if (!trimmed.empty()) split_line(trimmed, each);
    start = end + 1;
  }
}

std::vector<std::string> split_sentences(std::string_view text_in) {
  std::vector<std::string> out;
  for_each_sentence(text_in, [&out](std::string_view sentence) { out.emplace_back(sentence); });
  return out;
}

bool is_boilerplate(std::string_view sentence) {
  if (sentence.empty()) return true;
  std::string_view trimmed = text::strip_view(sentence);
  for (const auto& p : boilerplate_patterns())
    if (p->contains(trimmed)) return true;
  return false;
}

std::string normalize(std::string_view text_in) {
  std::string out;
  out.reserve(text_in.size());
  bool gap = false;  // a character that is not kept since the last kept one
  auto keep = [&](char c) {
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c;
  };
  // Lower-casing reaches a-z and 0-9 only through A-Z, the Kelvin sign (k) and capital I
  // with dot above (i and a combining dot, which is not kept).
  for (char32_t c : text::decode(text_in)) {
    if (c >= 'A' && c <= 'Z') {
      keep(static_cast<char>(c - 'A' + 'a'));
    } else if (kept(c)) {
      keep(static_cast<char>(c));
    } else if (c == 0x212A) {
      keep('k');
    } else if (c == 0x130) {
      keep('i');
      gap = true;
    } else {
      gap = true;
    }
  }
  return out;
}

size_t count_words(std::string_view sentence) {
  size_t words = 0;
  size_t i = 0;
  while (i < sentence.size()) {
    while (i < sentence.size() && text::space_at(sentence, i)) i += text::space_at(sentence, i);
    if (i >= sentence.size()) break;
    ++words;
    while (i < sentence.size() && text::space_at(sentence, i) == 0) ++i;
  }
  return words;
}

Value split_sentences_value(const Value& text_in) {
  Array pieces;
  if (!text_in.truthy()) return Value::list();
  for (std::string& s : split_sentences(text_or_no_attribute(text_in, "split"))) pieces.emplace_back(std::move(s));
  return Value::list(std::move(pieces));
}

bool is_boilerplate_value(const Value& sentence) {
  if (!sentence.truthy()) return true;
  return is_boilerplate(text_or_no_attribute(sentence, "strip"));
}

std::string normalize_value(const Value& text_in) {
  if (!text_in.truthy()) return "";
  return normalize(text_or_no_attribute(text_in, "lower"));
}

}  // namespace deliberation::finalize
