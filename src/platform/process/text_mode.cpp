/*
 * Applies Python's text-mode checks to a child's input and output, reporting a bad input by return
 * value and a bad output by exception.
 */
#include "platform/process/text_mode.h"

#include "platform/host/error.h"
#include "platform/text/text.h"

namespace platform::process {

namespace text = platform::text;

std::optional<std::string> text_mode_input_error(std::string_view input) {
  if (!text::has_surrogate(input)) return std::nullopt;
  return std::string("'utf-8' codec can't encode characters: surrogates not allowed");
}

std::string text_mode_output(std::string bytes) {
  text::check_strict_utf8(bytes);
  if (bytes.find('\r') == std::string::npos) return bytes;
  std::string decoded = text::universal_newlines(bytes);
  // Swapping with a temporary frees the raw buffer, where clear() could keep its capacity.
  std::string().swap(bytes);
  return decoded;
}

}  // namespace platform::process
