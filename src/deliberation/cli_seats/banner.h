// What the product's governance wrapper prints around a tool's answer. None of it is the
// seat's answer, so the scrubber drops any line that carries one of these marks.
//
// The wrapper draws the product name in slanted block letters:
//
//      __ __      ______    _____   ______     ____      ________ __          __
//     / //_/     / ____/   / ___/  /_  __/    / __ \    / ____  / \ \        / /
//    / __/      / __/      \__ \    / /      / /_/ /   / /   / /   \ \  /\  / /
//   / /\ \     / /___     ___/ /   / /      / _  _/   / /___/ /     \ \/  \/ /
//  /_/  \_\   /_____/    /____/   /_/      /_/ \_\   /_______/       \__/\__/
//
// One fragment of each row identifies it. The gap in the top row between the R and the
// O changes with the terminal width the wrapper saw, so it is matched as any white space.
#pragma once

#include <string_view>

namespace deliberation::cli_seats {

// Searched anywhere in a line, ignoring letter case.
inline constexpr std::string_view BANNER_LINE_PATTERN =
    "(\\[Kestrow\\]"
    "|GOVERNANCE ACTIVE"
    "|MCP server:\\s*\\d+"
    "|Mode: advisory"
    "|v\\d+\\.\\d+\\.\\d+\\s*$"
    "|\u2550{10,}"   // box rule
    "|\u2713 Allowed"
    "|____\\s+________"  // top row
    "|/ //_/"            // second row
    "|\\\\__ \\\\"       // third row
    "|/ _  _/"           // fourth row
    "|\\\\__/\\\\__/"    // bottom row
    ")";

}  // namespace deliberation::cli_seats
