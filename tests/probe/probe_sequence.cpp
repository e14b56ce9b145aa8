// Exposes platform::sequence to pytest, to compare it with difflib.SequenceMatcher(None,
// a, b). Texts are compared by code point; with as_bytes their UTF-8 bytes are the
// elements (the matcher's fast path for ASCII texts).
#include <pybind11/stl.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/sequence/lcs.h"
#include "platform/sequence/sequence_matcher.h"
#include "platform/text/text.h"
#include "probe_registry.h"

namespace {

using namespace probe;
namespace py = pybind11;
namespace seq = platform::sequence;

using Triple = std::tuple<size_t, size_t, size_t>;

// Builds the matcher on b and hands f that matcher plus a view of a. Both branches are compiled
// for one f, so f must be generic and return the same type for either matcher. The matcher and
// view end with this call, so f must return values that don't refer to them.
template <class F>
auto with_matcher(py::handle a, py::handle b, bool as_bytes, F&& f) {
  const std::string a8 = text_arg(a), b8 = text_arg(b);
  if (as_bytes) return f(seq::ByteSequenceMatcher(b8), std::string_view(a8));
  // Positions now count code points: "é" is one element here but two in the byte branch, so block
  // offsets differ between modes.
  const std::u32string a32 = platform::text::decode(a8), b32 = platform::text::decode(b8);
  return f(seq::SequenceMatcher(b32), std::u32string_view(a32));
}

// Block has no Python conversion here, while pybind11/stl.h turns a vector of tuples into a list
// of tuples.
std::vector<Triple> triples(const std::vector<seq::Block>& blocks) {
  std::vector<Triple> out;
  for (const auto& x : blocks) out.emplace_back(x.a, x.b, x.size);
  return out;
}

void register_sequence(py::module_& m) {
  m.def("sequence_ratio", [](py::handle a, py::handle b, bool as_bytes) {
    return with_matcher(a, b, as_bytes, [](const auto& sm, auto av) { return sm.ratio(av); });
  }, py::arg("a"), py::arg("b"), py::arg("as_bytes") = false);
  m.def("sequence_quick_ratio", [](py::handle a, py::handle b, bool as_bytes) {
    return with_matcher(a, b, as_bytes, [](const auto& sm, auto av) {
      return std::make_pair(sm.quick_ratio(av), sm.real_quick_ratio(av));
    });
  }, py::arg("a"), py::arg("b"), py::arg("as_bytes") = false);
  m.def("sequence_matching_blocks", [](py::handle a, py::handle b, bool as_bytes) {
    return with_matcher(a, b, as_bytes, [](const auto& sm, auto av) { return triples(sm.matching_blocks(av)); });
  }, py::arg("a"), py::arg("b"), py::arg("as_bytes") = false);
  // The bounds are code point positions, since as_bytes is fixed to false. Being size_t, they make
  // pybind11 reject negative numbers with a TypeError.
  m.def("sequence_longest_match", [](py::handle a, py::handle b, size_t alo, size_t ahi, size_t blo, size_t bhi) {
    return with_matcher(a, b, false, [&](const auto& sm, auto av) {
      const seq::Block x = sm.find_longest_match(av, alo, ahi, blo, bhi);
      return Triple(x.a, x.b, x.size);
    });
  });
  m.def("sequence_lcs", [](py::bytes a, py::bytes b) {
    const std::string a8 = a, b8 = b;
    return seq::ByteLcs(b8).length(a8);
  });
  m.def("sequence_text_ratio", [](py::handle a, py::handle b) { return seq::ratio(text_arg(a), text_arg(b)); });
}

// Its constructor receives the function during static initialization; the anonymous namespace lets
// other probe files reuse the name registrar.
const ProbeRegistrar registrar(register_sequence);

}  // namespace
