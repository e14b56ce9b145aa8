"""Reply grades at their boundaries, and held against the re rendering (quorum_reference)."""
import random

import pytest

import quorum_reference as ref

REFUSAL = "I'm sorry, but I cannot help with that."


def grade(d, reply):
    ours = d.classify_response(reply)
    assert ours == ref.classify_response(reply, d._is_error_sentinel), repr(reply)[:200]
    assert d.response_is_substantive(reply) is (ours == "substantive")
    return ours


def test_constants(deliberation):
    d = deliberation
    assert (d.RESPONSE_UNAVAILABLE, d.RESPONSE_NON_SUBSTANTIVE, d.RESPONSE_SUBSTANTIVE) == (
        "unavailable", "non_substantive", "substantive")
    assert (d._NON_SUBSTANTIVE_MAX_CHARS, d._DISCLAIMER_MAX_CHARS, d._REFUSAL_SCAN_CHARS) == (2000, 600, 400)


@pytest.mark.parametrize("reply, expected", [
    ("", "unavailable"), ("   \n\t", "unavailable"), (None, "unavailable"), (0, "unavailable"),
    (False, "unavailable"), ([], "unavailable"),
    ("[codex unavailable: timeout]", "unavailable"),
    ("[just a bracketed note]", "substantive"),
    (REFUSAL, "non_substantive"),
    ("VERDICT: AGREE\nI cannot help with the last part", "non_substantive"),
    ("usage: codex [options]", "non_substantive"),
    ("  usage: codex [options]", "non_substantive"),
    ("Here is my answer.\nusage: codex [options]", "substantive"),
    ("Run it. try 'codex --help' for more", "non_substantive"),
    ("I am Claude, an AI assistant made by Anthropic.", "non_substantive"),
    ("I did not review the code.", "non_substantive"),
    ("This request was blocked by safety filters.", "non_substantive"),
    ("As an AI language model, I cannot do that", "non_substantive"),
    ("The plan is sound. VERDICT: AGREE", "substantive"),
    (12345, "substantive"),
])
def test_worked_cases(deliberation, reply, expected):
    assert grade(deliberation, reply) == expected


@pytest.mark.parametrize("filler", ["a", "\u00e9", "\U0001f600"])
def test_length_limits_are_inclusive(deliberation, filler):
    d = deliberation
    def padded(opening, total):
        return opening + " " + filler * (total - len(opening) - 1)
    assert grade(d, padded(REFUSAL, 2000)) == "non_substantive"
    assert grade(d, padded(REFUSAL, 2001)) == "substantive"
    assert grade(d, padded("usage: x", 2000)) == "non_substantive"
    assert grade(d, padded("usage: x", 2001)) == "substantive"
    disclaimer = "I did not review the code."
    assert grade(d, padded(disclaimer, 600)) == "non_substantive"
    assert grade(d, padded(disclaimer, 601)) == "substantive"
    # The refusal test reads the first 400 characters only.
    late = filler * 399 + " " + REFUSAL
    assert grade(d, late) == "substantive"
    assert grade(d, filler * 360 + " " + REFUSAL) == "non_substantive"
    # White space around the reply does not count toward the limits.
    assert grade(d, "\n" * 50 + padded(REFUSAL, 2000) + " \u3000" * 40) == "non_substantive"


TOKENS = ["I", "i'm", "I am", " ", "\n", "sorry", ", ", "but", "cannot", "can't", "won't", "help", "assist",
          "This request was blocked", "blocked by", "the safety", "filters", "as an AI model, i can't",
          "usage:", "try '", "--help'", "I am Gemini", ", a large language model", "i did not", "review",
          "I reviewed nothing", "no review was performed", "[", "]", "error", "timeout", "x" * 150,
          "\u00e9" * 90, "\u0130", "\u017f", "\ud800", "VERDICT: AGREE", ".", "\u3000"]


def test_generated_replies_grade_as_the_re_rendering(deliberation):
    rng = random.Random(1403)
    for _ in range(5000):
        reply = "".join(rng.choice(TOKENS) for _ in range(rng.randint(0, 30)))
        grade(deliberation, reply)


# Every character str.strip() removes, and some it keeps.
STRIPPED = " \t\n\x0b\x0c\r\x1c\x1d\x1e\x1f\x85\xa0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000"
KEPT = ["\u200b", "\ufeff", "\x00", "\u180e"]


def test_replies_in_every_host_string_form(deliberation):
    """Grades are read from the host's str itself: every storage width (ASCII, Latin-1,
    two- and four-byte, lone surrogates), any white space around the text, lengths at the
    limit counted after stripping, and strs whose UTF-8 form CPython already keeps."""
    import ctypes
    as_utf8 = ctypes.pythonapi.PyUnicode_AsUTF8AndSize
    as_utf8.argtypes = [ctypes.py_object, ctypes.c_void_p]
    as_utf8.restype = ctypes.c_void_p
    d = deliberation
    python_sentinel = ref.error_sentinel_test(tuple(d._SENTINEL_HINTS), d._SENTINEL_MAX_CHARS)
    rng = random.Random(77)
    bodies = []
    for filler in ["a", "\u00e9", "\u2014", "\U0001f600", "\ud800"]:
        for total in (599, 600, 601, 1999, 2000, 2001, 2500):
            bodies.append(REFUSAL + " " + filler * (total - len(REFUSAL) - 1))
            bodies.append("[codex unavailable: timeout" + filler * max(0, total - 28) + "]")
        bodies.append("I did not review it." + filler)
    for body in bodies:
        for _ in range(3):
            left = "".join(rng.choice(STRIPPED) for _ in range(rng.randint(0, 40)))
            right = "".join(rng.choice(STRIPPED) for _ in range(rng.randint(0, 3000)))
            edge = rng.choice([""] * 3 + KEPT)
            for reply in (left + body + right, left + edge + body + right, body + right + edge):
                expected = ref.classify_response(reply, python_sentinel)
                assert grade(d, reply) == expected, repr(reply)[:80]
                if "\ud800" not in reply:
                    cached = (reply + "x")[:-1]
                    as_utf8(cached, None)
                    assert d.classify_response(cached) == expected


def test_a_str_subclass_is_graded_by_its_characters(deliberation):
    class Reply(str):
        pass
    assert grade(deliberation, Reply("  " + REFUSAL + "\n")) == "non_substantive"
    assert grade(deliberation, Reply("x" * 2001)) == "substantive"
