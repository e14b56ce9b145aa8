// kd_probe functions for the regex facility. Flags are Python's re flag values; spans
// are in code points, as Python reports them.
#include <Python.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/host/error.h"
#include "platform/regex/regex.h"
#include "probe_registry.h"

namespace {

using namespace probe;  // text_arg, from_py, to_py, to_py_str

namespace py = pybind11;
namespace rx = platform::regex;

// These equal re.I, re.M, re.S and re.X, so tests can pass the same flags to re and to this
// module.
constexpr int PY_IGNORECASE = 2;
constexpr int PY_MULTILINE = 8;
constexpr int PY_DOTALL = 16;
constexpr int PY_VERBOSE = 64;

// Maps bit by bit because the engine has its own flag constants. For example, 10 is 2 + 8 and
// gives IGNORECASE with MULTILINE.
int our_flags(int py_flags) {
  int out = rx::NOFLAG;
  if (py_flags & PY_IGNORECASE) out |= rx::IGNORECASE;
  if (py_flags & PY_MULTILINE) out |= rx::MULTILINE;
  if (py_flags & PY_DOTALL) out |= rx::DOTALL;
  if (py_flags & PY_VERBOSE) out |= rx::VERBOSE;
  // Any leftover bit is refused, so a test cannot compare results under a flag the engine never
  // saw. re.ASCII (256) fails here, and so does the re.UNICODE bit (32) that a compiled str
  // pattern reports in its flags.
  if (py_flags & ~(PY_IGNORECASE | PY_MULTILINE | PY_DOTALL | PY_VERBOSE)) throw py::value_error("unsupported flag");
  return out;
}

// Code-point index of every byte offset of a subject.
class PointIndex {
 public:
  // There is one entry more than there are bytes, because a match may end at the very end of the
  // subject.
  explicit PointIndex(std::string_view s) : index_(s.size() + 1) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      index_[i] = n;
      // Bytes of the form 10xxxxxx continue a UTF-8 character and do not count. For "aéb", four
      // bytes, the table becomes 0, 1, 2, 2, 3, so a match on "é" at bytes 1 to 3 is reported as
      // (1, 2).
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    }
    index_[s.size()] = n;
  }
  // Bounds-checked: an offset beyond the subject's end throws instead of reading past the table.
  size_t at(size_t byte_offset) const { return index_.at(byte_offset); }

 private:
  std::vector<size_t> index_;
};

// [span of group 0, span of group 1, ...], None for a group that took no part.
py::list spans_of(const rx::Match& m, const PointIndex& points) {
  py::list out;
  // Inclusive, since group 0 is the whole match and comes on top of group_count(). A pattern with
  // two groups gives three entries.
  for (size_t g = 0; g <= m.group_count(); ++g) {
    if (!m.matched(g)) {
      out.append(py::none());
    } else {
      out.append(py::make_tuple(points.at(m.start(g)), points.at(m.end(g))));
    }
  }
  return out;
}

py::object optional_spans(const std::optional<rx::Match>& m) {
  // No match gives None, while a match gives a list even if it is empty text. The index is built
  // from the match's own subject, so callers need not pass one.
  if (!m) return py::none();
  return spans_of(*m, PointIndex(m->subject()));
}

// Runs f, turning platform errors into Python ValueError/IndexError/RuntimeError with their text.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  // Catches only platform errors. Python exceptions raised inside f, including the value_error for
  // an unsupported flag, pass through unchanged.
  try {
    return f();
  } catch (const platform::Error& e) {
    if (e.kind() == platform::ErrorKind::ValueError) throw py::value_error(e.what());
    if (e.kind() == platform::ErrorKind::IndexError) throw py::index_error(e.what());
    // The remaining kinds end up as RuntimeError, without going through the module's own
    // translator.
    throw std::runtime_error(e.what());
  }
}

rx::PatternPtr compiled(const py::str& pattern, int flags) {
  return rx::Pattern::compile(text_arg(pattern), our_flags(flags));
}

const probe::ProbeRegistrar registrar([](py::module_& m) {
  m.def("regex_translate", [](const py::str& p, int flags) {
    return guarded([&] { return to_py_str(rx::translate(text_arg(p), our_flags(flags))); });
  });
  m.def("regex_compile_error", [](const py::str& p, int flags) -> py::object {
    // Returns the error text instead of raising, so a test can compare messages directly; None
    // means the pattern compiled. An unsupported flag still raises, as it is not a platform error.
    try {
      compiled(p, flags);
    } catch (const platform::Error& e) {
      return py::str(e.what());
    }
    return py::none();
  });
  m.def(
      "regex_search",
      [](const py::str& p, int flags, const py::str& s, size_t pos) {
        return guarded([&] {
          const std::string subject = text_arg(s);
          size_t byte_pos = 0;
          // Turns pos from code points into a byte offset by stepping over one character per
          // round. For "aéb" and pos 2, the first round goes from 0 to 1 and the second from 1
          // over the continuation byte to 3, where "b" starts. A pos past the end stops at the
          // subject's size.
          for (size_t n = 0; byte_pos < subject.size() && n < pos; ++n) {
            do ++byte_pos;
            while (byte_pos < subject.size() && (static_cast<unsigned char>(subject[byte_pos]) & 0xC0) == 0x80);
          }
          return optional_spans(compiled(p, flags)->search(subject, byte_pos));
        });
      },
      py::arg("pattern"), py::arg("flags"), py::arg("subject"), py::arg("pos") = 0);
  m.def("regex_match", [](const py::str& p, int flags, const py::str& s) {
    return guarded([&] {
      const std::string subject = text_arg(s);
      return optional_spans(compiled(p, flags)->match(subject));
    });
  });
  m.def("regex_fullmatch", [](const py::str& p, int flags, const py::str& s) {
    return guarded([&] {
      const std::string subject = text_arg(s);
      return optional_spans(compiled(p, flags)->fullmatch(subject));
    });
  });
  m.def("regex_finditer", [](const py::str& p, int flags, const py::str& s) {
    return guarded([&] {
      const std::string subject = text_arg(s);
      // Built once for the subject and shared by its matches; building it per match would scan the
      // whole text again each time.
      const PointIndex points(subject);
      py::list out;
      for (const auto& match : compiled(p, flags)->finditer(subject)) out.append(spans_of(match, points));
      return out;
    });
  });
  m.def(
      "regex_sub",
      [](const py::str& p, int flags, const py::str& repl, const py::str& s, size_t count) {
        return guarded([&] {
          const std::string subject = text_arg(s);
          // count is passed on unchanged; its default of 0 is the value with which re.sub replaces
          // every match.
          return to_py_str(compiled(p, flags)->sub(text_arg(repl), subject, count));
        });
      },
      py::arg("pattern"), py::arg("flags"), py::arg("repl"), py::arg("subject"), py::arg("count") = 0);
  // The callable gets the matched text and returns the replacement.
  m.def(
      "regex_sub_callable",
      [](const py::str& p, int flags, const py::function& fn, const py::str& s, size_t count) {
        return guarded([&] {
          const std::string subject = text_arg(s);
          // The callable's result goes through str(), so returning 5 inserts "5" and returning
          // None inserts "None". An exception it raises is a Python one, which guarded does not
          // convert.
          const auto repl = [&](const rx::Match& match) { return text_arg(py::str(fn(to_py_str(match.group())))); };
          return to_py_str(compiled(p, flags)->sub(repl, subject, count));
        });
      },
      py::arg("pattern"), py::arg("flags"), py::arg("fn"), py::arg("subject"), py::arg("count") = 0);
  m.def(
      "regex_split",
      [](const py::str& p, int flags, const py::str& s, size_t maxsplit) {
        return guarded([&] {
          const std::string subject = text_arg(s);
          py::list out;
          for (const auto& part : compiled(p, flags)->split(subject, maxsplit)) {
            // A part can be absent, which becomes None and not an empty string, as re.split
            // reports a capture group that took no part.
            if (part) {
              out.append(to_py_str(*part));
            } else {
              out.append(py::none());
            }
          }
          return out;
        });
      },
      py::arg("pattern"), py::arg("flags"), py::arg("subject"), py::arg("maxsplit") = 0);
  // One compile, then for each subject: (search spans, finditer spans, sub result with
  // `repl`, split result).
  m.def("regex_profile", [](const py::str& p, int flags, const py::list& subjects, const py::str& repl) {
    return guarded([&] {
      // Compiled once, outside the loop, so that the subjects share one pattern object and the
      // four operations are also tried on a pattern already used.
      const auto pattern = compiled(p, flags);
      const std::string replacement = text_arg(repl);
      py::list out;
      for (const auto& item : subjects) {
        // Items go through str() first, so a list entry that is not a str is used as its text.
        const std::string subject = text_arg(py::str(item));
        const PointIndex points(subject);
        py::list found;
        for (const auto& match : pattern->finditer(subject)) found.append(spans_of(match, points));
        py::list parts;
        for (const auto& part : pattern->split(subject)) {
          if (part) {
            parts.append(to_py_str(*part));
          } else {
            parts.append(py::none());
          }
        }
        // optional_spans makes a second index for the search result, while the finditer spans
        // above used the shared one.
        out.append(py::make_tuple(optional_spans(pattern->search(subject)), found,
                                  to_py_str(pattern->sub(replacement, subject)), parts));
      }
      return out;
    });
  });
  m.def("regex_group_by_name", [](const py::str& p, int flags, const py::str& s, const std::string& name) {
    return guarded([&]() -> py::object {
      const std::string subject = text_arg(s);
      const auto match = compiled(p, flags)->search(subject);
      // None has two meanings here: the pattern did not match, or it matched and the named group
      // took no part. A test that must tell them apart can call regex_search as well.
      if (!match) return py::none();
      const auto g = match->group(name);
      if (!g) return py::none();
      return to_py_str(*g);
    });
  });
});

}  // namespace
