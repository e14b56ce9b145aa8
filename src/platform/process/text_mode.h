// What subprocess.run(..., text=True) adds to a run: the input must encode as UTF-8 and the
// outputs decode strictly as UTF-8 with universal newlines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::process {

// Python's encode error for an input holding a lone surrogate, raised before the child
// reads anything; nullopt when the input encodes.
std::optional<std::string> text_mode_input_error(std::string_view input);

// Takes the child's bytes over and checks them in place: outputs can be hundreds of MB, so
// only a text with carriage returns is copied. Throws Error(UnicodeDecodeError) with
// Python's text for bytes that are not UTF-8.
std::string text_mode_output(std::string bytes);

}  // namespace platform::process
