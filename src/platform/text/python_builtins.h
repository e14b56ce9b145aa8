// A few Python builtins over plain values, with Python's results and error texts: iter(),
// the `in` test, int() and float().
#pragma once

#include <vector>

#include "platform/value/value.h"

namespace platform::text {

// A 128-bit integer for counts that may exceed int64 (GCC extension).
__extension__ typedef __int128 WideInt;
__extension__ typedef unsigned __int128 UnsignedWideInt;

// The items iter(v) yields: list, tuple and set members, map keys, a text's characters.
// TypeError "'int' object is not iterable" for anything else.
std::vector<Value> py_iter(const Value& v);
// mapping.get(key, fallback): a map's entry, or for a host mapping (a dict whose keys
// are not all texts) its own get(); AttributeError for anything else. `found` tells
// whether the key was there (for a host mapping: whether get gave something other than
// the fallback sentinel).
Value py_get(const Value& mapping, const std::string& key, const Value& fallback, bool* found = nullptr);
// `item in container`: members by ==, map keys, substrings of a text (TypeError for a
// non-text left operand there, and for a container that is not iterable).
bool py_in(const Value& item, const Value& container);
// int(v): an Int or BigInt. ValueError for a text that is no whole number or a NaN,
// OverflowError for an infinity, TypeError for any other kind.
Value py_int(const Value& v);
// float(v). ValueError for a text that is no number, TypeError for any other kind.
double py_float(const Value& v);
// An integer value (Int, BigInt or Bool) as a wide integer for sums and comparisons;
// values beyond +-1e30 are held at that bound, far past any count the engine meets.
WideInt wide_int(const Value& int_value);
// A wide integer as an Int, or a BigInt beyond int64.
Value int_value(WideInt n);

}  // namespace platform::text
