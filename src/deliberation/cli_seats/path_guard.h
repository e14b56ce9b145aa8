// The no-path-access guard: does any line of a request begin with a file-system path,
// however it is decorated, numbered, disguised with look-alikes or hidden characters?
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace deliberation::cli_seats {

inline constexpr std::array<char32_t, 3> PATH_STARTERS = {U'/', U'\\', U'~'};
inline constexpr std::string_view FILE_URL_PREFIX = "file:";

// The Default_Ignorable_Code_Point set, as inclusive ranges.
inline constexpr std::array<std::pair<char32_t, char32_t>, 17> DEFAULT_IGNORABLE = {{
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
}};

// General categories whose characters show nothing by themselves.
inline constexpr std::array<std::string_view, 7> INVISIBLE_CATEGORIES = {"Cf", "Cc", "Cs", "Co", "Cn", "Mn", "Me"};

// Characters that pass for a slash, a backslash or a tilde.
inline constexpr std::array<std::pair<char32_t, char32_t>, 10> SLASH_LOOKALIKES = {{
    {0x2215, U'/'}, {0x2044, U'/'}, {0x29F8, U'/'}, {0x2571, U'/'},
    {0x29F5, U'\\'}, {0x2216, U'\\'}, {0x29F9, U'\\'},
    {0x223C, U'~'}, {0x02DC, U'~'}, {0x2053, U'~'},
}};

bool invisible(char32_t ch);

// What is left of one line once normalised, cleaned of invisible characters and
// look-alikes, and stripped of leading decoration and list numbers.
std::string path_line_head(std::string_view line);

bool is_path_line(std::string_view line);

// True when some line of some text is a path line.
bool has_path_line(const std::vector<std::string_view>& texts);

}  // namespace deliberation::cli_seats
