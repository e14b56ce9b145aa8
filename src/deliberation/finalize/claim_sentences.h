// Claim sentences: cutting a reply into sentences, telling structural openers (verdict
// lines, "I agree", thanks, ...) from claims, and the normal form sentences are compared in.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/regex/regex.h"
#include "platform/value/value.h"

namespace deliberation::finalize {

// The module's pattern texts, as the host sees them (the C++ side applies the same rules).
inline constexpr std::string_view STR200_SENTENCE_SPLIT = R"re((?<=[.!?])\s+(?=[A-Z\[\(\"']))re";
inline constexpr std::array<std::string_view, 8> STR200_BOILERPLATE_PATTERNS = {
    R"re(^\s*verdict:\s*(agree|disagree|abstain))re",
    R"re(^\s*verdict:\s*agree with modifications)re",
    R"re(^\s*i (?:agree|disagree|concur)\b)re",
    R"re(^\s*i strongly (?:agree|disagree)\b)re",
    R"re(^\s*let me (?:work through|think through|reason through|walk through))re",
    R"re(^\s*(?:thanks|thank you)\b)re",
    R"re(^\s*here(?:'s| is) my (?:take|response|view|analysis))re",
    R"re(^\s*as (?:i|we) (?:said|noted|mentioned))re",
};
inline constexpr int STR200_BOILERPLATE_FLAGS = platform::regex::IGNORECASE;
inline constexpr std::string_view STR200_PUNCT_RE = R"re([^a-z0-9\s])re";
inline constexpr std::string_view STR200_WS_RE = R"re(\s+)re";

// The sentences of one reply, each exactly as written: the text is cut at every line feed,
// each line trimmed, and a line cut after ".", "!" or "?" at a run of white space that an
// ASCII capital, "[", "(", '"' or "'" follows.
std::vector<std::string> split_sentences(std::string_view text);
// The same sentences handed one at a time, as views into `text`, none held after its call.
using SentenceSink = std::function<void(std::string_view)>;
void for_each_sentence(std::string_view text, const SentenceSink& each);
// True for an empty sentence or one that opens with a boilerplate formula.
bool is_boilerplate(std::string_view sentence);
// The runs of a-z and 0-9 of the lower-cased text, joined by single spaces.
std::string normalize(std::string_view text);
// The number of white-space separated words (str.split()).
size_t count_words(std::string_view sentence);

// The module operations over host values, with Python's behaviour for false and non-text
// arguments (a false value is empty; another non-text value is AttributeError).
platform::Value split_sentences_value(const platform::Value& text);
bool is_boilerplate_value(const platform::Value& sentence);
std::string normalize_value(const platform::Value& text);

}  // namespace deliberation::finalize
