"""Claim sentences: splitting, the boilerplate test and the normal form, through the module
and against a rendering with Python's re."""
import random
import sys

import pytest

from finalize_rendering import BOILERPLATE, PUNCT, SPLIT, WS
from finalize_rendering import is_boilerplate as py_is_boilerplate
from finalize_rendering import normalize as py_normalize
from finalize_rendering import split_sentences as py_split


def test_module_patterns_and_constants(deliberation):
    d = deliberation
    assert d._STR200_SENTENCE_SPLIT.pattern == SPLIT.pattern and len(SPLIT.pattern) == 29
    assert d._STR200_SENTENCE_SPLIT.flags == SPLIT.flags
    assert isinstance(d._STR200_BOILERPLATE_PATTERNS, list)
    assert [(p.pattern, p.flags) for p in d._STR200_BOILERPLATE_PATTERNS] == [(p.pattern, p.flags) for p in BOILERPLATE]
    assert (d._STR200_PUNCT_RE.pattern, d._STR200_WS_RE.pattern) == (PUNCT.pattern, WS.pattern)
    assert d._STR200_MIN_WORDS == 10 and type(d._STR200_MIN_WORDS) is int
    assert d._STR200_FUZZY_THRESHOLD == 0.8


@pytest.mark.parametrize("text, expected", [
    ("Yes. no.", ["Yes. no."]),
    ("Yes. No.", ["Yes.", "No."]),
    ("It works! Really? Yes.", ["It works!", "Really?", "Yes."]),
    ("See Fig. 3 for details.", ["See Fig. 3 for details."]),
    ("1. First item", ["1.", "First item"]),
    (". Next", [".", "Next"]),
    ("Dr. Smith agreed.", ["Dr.", "Smith agreed."]),
    ("U.S. Army", ["U.S.", "Army"]),
    ("Wait... Then go.", ["Wait...", "Then go."]),
    ("Wait\u2026 Then go.", ["Wait\u2026 Then go."]),
    ("Ends?! Next", ["Ends?!", "Next"]),
    ("Ends.) Next", ["Ends.) Next"]),
    ("Done.\u201d Next", ["Done.\u201d Next"]),
    ("Done.** Next", ["Done.** Next"]),
    ("Done. (See below.)", ["Done.", "(See below.)"]),
    ("Done. [1] Next.", ["Done.", "[1] Next."]),
    ("Done. \"Quoted\" and 'single'. 'Next'", ["Done.", "\"Quoted\" and 'single'.", "'Next'"]),
    ("Done. \u201cCurly\u201d {x} \u00c9t\u00e9. \u00c9", ["Done. \u201cCurly\u201d {x} \u00c9t\u00e9. \u00c9"]),
    ("Done.   Next.", ["Done.", "Next."]),
    ("Done.\tNext.", ["Done.", "Next."]),
    ("Done.\u00a0Next.", ["Done.", "Next."]),
    ("Done.\x85Next.", ["Done.", "Next."]),
    ("Done.\u2028Next.", ["Done.", "Next."]),
    ("Done.Next.", ["Done.Next."]),
    ("a\nb", ["a", "b"]),
    ("ok.\n\nNext one. and more. Then", ["ok.", "Next one. and more.", "Then"]),
    ("A.\r\nB.", ["A.", "B."]),
    ("A.\rB.", ["A.", "B."]),
    ("A.\rb.", ["A.\rb."]),
    ("A  b. C", ["A  b.", "C"]),
    ("  padded line.  \n", ["padded line."]),
    ("Yes. Yes.", ["Yes.", "Yes."]),
    ("", []),
    (None, []),
    (" \n\t\n ", []),
])
def test_split_table(deliberation, text, expected):
    assert deliberation._str200_split_sentences(text) == expected
    assert py_split(text) == expected


@pytest.mark.parametrize("sentence, expected", [
    ("", True), (None, True), (0, True), ([], True), ("   ", False),
    ("VERDICT: AGREE", True), ("VERDICT: DISAGREE", True), ("VERDICT: ABSTAIN", True),
    ("VERDICT: AGREE WITH MODIFICATIONS", True), ("verdict:agree", True), ("Verdict:\nagree", True),
    ("Verdict:\u00a0agree", True), ("VERDICT: agreement reached", True),
    ("**VERDICT: AGREE**", False), ("Final verdict: agree", False), ("Verdict - agree", False),
    ("I agree", True), ("  i AGREE  ", True), ("I concur", True), ("I disagree with the timeline", True),
    ("I agree-ish", True), ("I agree\u0301", True), ("I agree\u2019s", True),
    ("I agreed yesterday", False), ("I concurred", False), ("I agree_", False), ("I agree2", False),
    ("I agree\u00e9", False), ("I  agree", False), ("I\tagree", False), ("I\u00a0agree", False),
    ("I'd agree", False), ("Indeed, I agree", False), ("Fine.\nI agree", False),
    ("I strongly disagree.", True), ("I strongly concur", False),
    ("I agree, but the migration plan leaves the rollback path untested", True),
    ("Thanks", True), ("Thank you.", True), ("Thank you for the detailed question", True),
    ("Thanksgiving travel is heavy", False), ("Thankful for the data", False), ("Thank-you notes", False),
    ("Let me walk through the options", True), ("Let me work throughput numbers out", True),
    ("Let me explain", False), ("Let me think about it", False),
    ("Here's my take", True), ("HERE IS MY ANALYSIS:", True), ("Here's my viewpoint", True),
    ("Here\u2019s my take", False), ("Here are my thoughts", False),
    ("As I said", True), ("As we noted earlier", True), ("As you said", False), ("As I've said", False),
    ("\u0131 agree", True), ("\u0130 agree", True), ("than\u212as", True), ("thank\u017f", True),
    ("a\u017f i said", True), ("VERDICT: ab\u017ftain", True),
])
def test_boilerplate_table(deliberation, sentence, expected):
    assert deliberation._str200_is_boilerplate(sentence) is expected
    assert py_is_boilerplate(sentence) == expected


@pytest.mark.parametrize("text, expected", [
    ("Don't   STOP\u2014now!", "don t stop now"),
    (None, ""), ("", ""), (0, ""), (" \t\n\r ", ""), ("?!...", ""),
    ("Caf\u00e9 au lait", "caf au lait"), ("Stra\u00dfe", "stra e"),
    ("\u0130stanbul", "i stanbul"), ("\u212aelvin", "kelvin"), ("\u0131x", "x"), ("\u017fun", "un"),
    ("3.14", "3 14"), ("snake_case", "snake case"),
    ("\uff11\uff12\uff13", ""), ("\u0391\u03b2\u03b3", ""),
    ("x\u00a0y", "x y"), ("a\u200bb", "a b"), ("a\u0301b", "a b"), ("\ud800ab", "ab"),
])
def test_normalize_table(deliberation, text, expected):
    assert deliberation._str200_normalize(text) == expected
    assert py_normalize(text) == expected


@pytest.mark.parametrize("op, arg, name", [
    ("_str200_split_sentences", 5, "split"),
    ("_str200_is_boilerplate", 5, "strip"),
    ("_str200_normalize", 5, "lower"),
])
def test_non_text_is_the_hosts_attribute_error(deliberation, op, arg, name):
    with pytest.raises(AttributeError, match=f"'int' object has no attribute '{name}'"):
        getattr(deliberation, op)(arg)


def test_normalize_every_code_point_as_python(deliberation):
    # Each code point between two kept letters: any case mapping that reaches a-z/0-9, or
    # any difference in what counts as white space, shows in the joined result.
    chars = [chr(c) for c in range(sys.maxunicode + 1)]
    text = "x" + "x".join(chars) + "x"
    got = deliberation._str200_normalize(text)
    assert got == py_normalize(text)


ALPHABET = (list("abcXYZ019 .!?\"'([{") + ["\t", "\n", "\r", "\x0b", "\x1c", "\x85", "\xa0", "\u2028",
            "\u3000", "\u200b", "\u2026", "\u201c", "\u00c9", "\u0130", "\u0131", "\u212a", "\u017f",
            "\U0001F600", "\u0301", "\ud800", "_"])
OPENERS = ["verdict:", "VERDICT: ", "verdict: agree", "i agree", "I strongly disagree", "let me walk through",
           "thanks", "thank you", "here's my take", "here is my view", "as we noted", "as i said", "I concur"]


def random_texts(seed, count):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        n = rng.randint(0, 60)
        body = "".join(rng.choice(ALPHABET) for _ in range(n))
        if rng.random() < 0.5:
            opener = rng.choice(OPENERS)
            opener = "".join(c.upper() if rng.random() < 0.3 else c for c in opener)
            opener = opener.replace("i", rng.choice(["i", "\u0131", "\u0130", "I"]), 1)
            body = rng.choice(["", " ", "\t"]) + opener + body
        out.append(body)
    return out


def test_random_texts_match_the_python_rendering(deliberation):
    for text in random_texts(2026, 3000):
        assert deliberation._str200_split_sentences(text) == py_split(text), repr(text)
        assert deliberation._str200_is_boilerplate(text) == py_is_boilerplate(text), repr(text)
        got = deliberation._str200_normalize(text)
        assert got == py_normalize(text), repr(text)
        assert deliberation._str200_normalize(got) == got  # idempotent
