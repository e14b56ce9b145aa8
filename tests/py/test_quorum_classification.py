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
