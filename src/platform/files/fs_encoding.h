// Path texts and the bytes the OS takes, as os.fsencode / os.fsdecode convert them on a
// UTF-8 system: a byte that is not UTF-8 travels as the lone surrogate U+DC80..U+DCFF
// (surrogateescape), so any name the OS hands out survives a round trip as a text.
#pragma once

#include <string>
#include <string_view>

namespace platform::files {

// Error(UnicodeEncodeError) with Python's text for a surrogate that stands for no byte.
std::string fs_encode(std::string_view text);
std::string fs_decode(std::string_view bytes);

}  // namespace platform::files
