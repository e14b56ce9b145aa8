// Module names of the transcript saving, attestation, solos lock, claims attribution.
#include <pybind11/pybind11.h>

#include <string>

#include "bindings.h"
#include "gil.h"
#include "json_tree.h"
#include "deliberation/finalize/attestation.h"
#include "deliberation/finalize/claim_sentences.h"
#include "deliberation/finalize/claims_attribution.h"
#include "deliberation/finalize/finalize.h"
#include "deliberation/finalize/solos_lock.h"

namespace binding {

namespace fin = deliberation::finalize;
namespace re = platform::regex;
using platform::Value;

namespace {

// The caller's transcript dict: read and changed in place, handed to a review as itself.
class PyTranscript : public fin::TranscriptRecord {
 public:
  // Made and destroyed with the GIL held.
  explicit PyTranscript(py::object obj) : obj_(std::move(obj)) {}

  // Converts the dict anew on each call, so keys stored by an earlier set() are included.
  Value content() const override {
    return with_gil([&] { return from_py(obj_); });
  }
  // Written from the dict itself; the GIL is let go while each piece is written.
  void write_json(const platform::files::TextSink& sink) const override {
    // The dict is walked with the GIL held, and the inner wrapper gives the GIL up only while the
    // sink handles a piece. Other host threads can run in those gaps, so the transcript must not
    // be changed elsewhere during a write.
    with_gil([&] {
      const platform::files::TextSink unlocked = [&sink](std::string_view piece) {
        gil::without([&] { sink(piece); });
      };
      platform::json::DumpOptions options;
      options.indent = 2;
      dumps_host_to(obj_, options, py::none(), unlocked);
      return 0;
    });
  }
  // Stores into the caller's own object, so the host sees the new key at once and keeps it even if
  // a later step of the saving fails.
  void set(const std::string& key, const Value& value) override {
    with_gil([&] {
      py::object k = to_py(Value(key)), v = to_py(value);
      // A non-zero result means Python has set an exception. Throwing error_already_set picks it
      // up, and with_gil then turns it into the core's error type.
      if (PyObject_SetItem(obj_.ptr(), k.ptr(), v.ptr()) != 0) throw py::error_already_set();
      return 0;
    });
  }
  Value hand_to_review(const Value& review, const Value& save_path) override {
    return with_gil([&] {
      // The review's `finalize` receives the caller's dict itself and not a copy, so changes the
      // review makes to it are visible to the caller.
      py::object result = to_py(review).attr("finalize")(obj_, to_py(save_path));
      return Value(wrap(result));  // the review's own object, unchanged
    });
  }

 private:
  // Every method above goes through here because the core calls them with the GIL released.
  template <class F>
  static auto with_gil(F&& f) -> decltype(f()) {
    // Declared outside the try so that the GIL is still held in the handler: the caught exception
    // owns Python references, and error_from_python has to read them. Past this point the core
    // meets only its own error type.
    gil::Acquire held;
    try {
      return f();
    } catch (py::error_already_set& e) {
      throw error_from_python(e);
    }
  }
  py::object obj_;
};

// Publishes the claim-sentence patterns and limits as Python copies, in the order of the C++
// table. Replacing an attribute in the host does not change what the core uses.
void bind_claim_sentences(py::module_& m) {
  py::list boilerplate;
  for (std::string_view p : fin::STR200_BOILERPLATE_PATTERNS)
    boilerplate.append(python_pattern(p, fin::STR200_BOILERPLATE_FLAGS));
  m.attr("_STR200_BOILERPLATE_PATTERNS") = boilerplate;
  m.attr("_STR200_SENTENCE_SPLIT") = python_pattern(fin::STR200_SENTENCE_SPLIT, re::NOFLAG);
  m.attr("_STR200_PUNCT_RE") = python_pattern(fin::STR200_PUNCT_RE, re::NOFLAG);
  m.attr("_STR200_WS_RE") = python_pattern(fin::STR200_WS_RE, re::NOFLAG);
  m.attr("_STR200_MIN_WORDS") = fin::STR200_MIN_WORDS;
  m.attr("_STR200_FUZZY_THRESHOLD") = fin::STR200_FUZZY_THRESHOLD;

  m.def("_str200_split_sentences", [](py::object text) { return to_py(fin::split_sentences_value(from_py(text))); },
        py::arg("text"),
        "_str200_split_sentences(text)\n--\n\n"
        "The sentences of a reply, each as written.");
  m.def("_str200_is_boilerplate", [](py::object sentence) { return fin::is_boilerplate_value(from_py(sentence)); },
        py::arg("sentence"),
        "_str200_is_boilerplate(sentence)\n--\n\n"
        "True for an empty sentence or one that opens with a structural formula.");
  m.def("_str200_normalize", [](py::object text) { return to_py(Value(fin::normalize_value(from_py(text)))); },
        py::arg("text"),
        "_str200_normalize(text)\n--\n\n"
        "The sentence as lower-case ASCII letters and digits between single spaces.");
  m.def(
      "_str200_attribute_claims",
      [](py::object final_responses, py::object round1_responses) {
        Value finals = from_py(final_responses), round1 = from_py(round1_responses);
        // The two reply sets are both converted before this line, so the comparison runs without
        // the GIL and touches no Python object.
        return to_py(gil::without([&] { return fin::attribute_claims(finals, round1); }));
      },
      py::arg("final_responses"), py::arg("round1_responses"),
      "_str200_attribute_claims(final_responses, round1_responses)\n--\n\n"
      "Sorts the final replies' claims into inherited from round one and emergent.");
}

void bind_solos_lock(py::module_& m) {
  m.def(
      "_str200_lock_solos",
      [](py::object deliberation_id, py::object started_at, py::object question, py::object round1_responses,
         py::object save_path) -> py::object {
        // The braces fill the fields of SolosLockRequest in their declared order. All five are
        // built the same way, so a swapped pair would compile and lock wrong data; the host side
        // avoids such a mix-up by taking keywords only.
        fin::SolosLockRequest r{from_py(deliberation_id), from_py(started_at), from_py(question),
                                from_py(round1_responses), from_py(save_path)};
        std::optional<std::string> path = gil::without([&] { return fin::lock_solos(r); });
        // A failed lock is reported as None and not raised, so a caller that needs the file must
        // check the result.
        if (!path) return py::none();
        return to_py(Value(std::move(*path)));
      },
      py::kw_only(), py::arg("deliberation_id"), py::arg("started_at"), py::arg("question"),
      py::arg("round1_responses"), py::arg("save_path"),
      "_str200_lock_solos(*, deliberation_id, started_at, question, round1_responses, save_path)\n--\n\n"
      "Locks the round-one replies in the solos file; its path, or None after a logged failure.");
}

void bind_saving(py::module_& m) {
  m.def(
      "_auto_attest_transcript",
      [](py::object transcript_path) -> py::object {
        Value path = from_py(transcript_path);
        std::optional<Value> summary = gil::without([&] { return fin::auto_attest_transcript(path); });
        // An empty optional becomes None, so a transcript without a summary raises nothing here.
        return summary ? to_py(*summary) : py::none();
      },
      py::arg("transcript_path"),
      "_auto_attest_transcript(transcript_path)\n--\n\n"
      "Attests a written transcript; the script's summary, or None.");
  m.def(
      "_finalize_deliberation_for_tier",
      [](py::object transcript, py::object save_path, py::object do_supabase_sync, bool engine_named_path) {
        fin::FinalizeOptions options;
        // Judged by truthiness, so 0, None or an empty string switch the sync off just as False
        // does.
        options.do_supabase_sync = from_py(do_supabase_sync).truthy();
        options.engine_named_path = engine_named_path;
        Value path = from_py(save_path);
        // Lives outside the lambda below so that it is made and destroyed with the GIL held, as
        // its Python reference requires. While the core runs, its methods take the GIL back for
        // each access to the dict.
        PyTranscript record(transcript);
        std::optional<Value> result =
            gil::without([&] { return fin::finalize_deliberation_for_tier(record, path, options); });
        // Without a result of its own the call returns the very object the host passed in,
        // including any keys set on the way. Otherwise the host gets the result, such as the one a
        // review returned.
        return result ? to_py(*result) : transcript;
      },
      py::arg("transcript"), py::arg("save_path"), py::arg("do_supabase_sync") = true, py::kw_only(),
      py::arg("engine_named_path") = false,
      "_finalize_deliberation_for_tier(transcript, save_path, do_supabase_sync=True, *, "
      "engine_named_path=False)\n--\n\n"
      "Saves the finished transcript (or hands it to the executor review) and returns it.");
}

}  // namespace

// The groups are independent and only add names to the module, so they may run in any order.
void bind_finalize(py::module_& m) {
  bind_claim_sentences(m);
  bind_solos_lock(m);
  bind_saving(m);
}

}  // namespace binding
