"""Verdict tags, round votes and stances, held against a plain re rendering of the same
rules (quorum_reference) on worked cases and on a generated corpus."""
import random

import pytest

import quorum_reference as ref

Q = "\u201c"
EQ = "\u201d"


def test_pattern_tables_are_the_documented_texts(deliberation):
    d = deliberation
    import re
    assert (d._QUOTED_SPAN_RE.pattern, d._QUOTED_SPAN_RE.flags & re.I) == (ref.QUOTED_SPAN, re.I)
    assert d._VERDICT_ANY_RE.pattern == ref.VERDICT_ANY
    for table, texts in ((d._PROSE_VERDICT_PATTERNS_AGREE, ref.PROSE_AGREE),
                         (d._PROSE_VERDICT_PATTERNS_DISAGREE, ref.PROSE_DISAGREE),
                         (d._PROSE_VERDICT_PATTERNS_ABSTAIN, ref.PROSE_ABSTAIN),
                         (d._REFUSAL_RES, ref.REFUSAL), (d._DISCLAIMER_RES, ref.DISCLAIMER),
                         (d._BANNER_RES, ref.BANNER)):
        assert isinstance(table, tuple)
        assert [p.pattern for p in table] == list(texts)
        assert all(p.flags & re.I and not p.flags & re.M for p in table)


TAIL_CASES = [
    ("Looks right to me. VERDICT: AGREE", ["AGREE"], "agree"),
    ("VERDICT: AGREE\nmore\nVERDICT: DISAGREE", ["AGREE", "DISAGREE"], "disagree"),
    ("VERDICT: AGREE, not VERDICT: DISAGREE", ["AGREE, NOT VERDICT: DISAGREE"], "agree"),
    ("VERDICT: DISAGREE - quoting `VERDICT: AGREE` from x", ["DISAGREE - QUOTING   FROM X"], "disagree"),
    ('"VERDICT: AGREE"', [], "unknown"),
    (Q + "VERDICT: AGREE" + EQ, [], "unknown"),
    ("`VERDICT: AGREE`", [], "unknown"),
    ("'VERDICT: AGREE'", [], "unknown"),
    ("'verdict: agree'", [], "unknown"),
    ('He said "VERDICT: AGREE\nnext line', ['AGREE'], "agree"),            # unclosed quote counts
    ('a 5" screen, VERDICT: AGREE and a "word"', [], "unknown"),          # inch mark pairs later
    ("verdict: agree", ["AGREE"], "agree"),
    ("VERDICT:\nAGREE", ["AGREE"], "agree"),
    ("VERDICT:   \n\n   AGREE  \n", ["AGREE"], "agree"),
    ("VERDICT: AGREED", ["AGREED"], "agree"),
    ("VERDICT: DISAGREES", ["DISAGREES"], "disagree"),
    ("VERDICT: **AGREE**", ["**AGREE**"], "unknown"),
    ("VERDICT: MERGE", ["MERGE"], "unknown"),
    ("VERDICT: abstain", ["ABSTAIN"], "abstain"),
    ("VERDICT: AGREE WITH MODIFICATIONS", ["AGREE WITH MODIFICATIONS"], "agree"),
    ("", [], "unknown"),
    (None, [], "unknown"),
    ("VERDICT:", [""], "unknown"),
    ("VERDICT: stra\u00dfe", ["STRASSE"], "unknown"),
]


@pytest.mark.parametrize("text, tails, vote", TAIL_CASES)
def test_tails_and_round_vote(deliberation, text, tails, vote):
    assert deliberation._verdict_tails(text) == tails == ref.verdict_tails(text)
    assert deliberation._round_vote(text) == vote == ref.round_vote(text)


STANCE_CASES = [
    ("VERDICT: AGREE WITH MODIFICATIONS", "agree_with_modifications"),
    ("VERDICT: AGREE WITH MODIFICATIONS\nVERDICT: DISAGREE", "disagree"),
    ("VERDICT: AGREE\nI reject the plan", "agree"),
    ("VERDICT: MERGE\nI agree with the plan", "agree"),
    ('"VERDICT: AGREE"', "agree"),
    ("I don't agree", "agree"),
    ("I disagree with modifications", "disagree"),
    ("LGTM", "agree"), ("ship it", "agree"), ("lock in", "agree"), ("adopt that", "agree"),
    ("I approve", "agree"), ("lock it in", "unknown"),
    ("I strongly oppose the plan", "unknown"), ("I oppose with the proposal", "disagree"),
    ("I abstain", "abstain"), ("vote: abstain", "abstain"), ("VOTE = DISAGREE", "disagree"),
    ("agree with modifications, but I reject x", "agree_with_modifications"),
    ("I reject it. I agree.", "disagree"),
    ("nothing to see", "unknown"), ("", "unknown"), (None, "unknown"),
    ("I reject this." + " filler" * 500, "unknown"),            # dissent outside the window
    ("x" * 1600 + " I reject this.", "disagree"),
]


@pytest.mark.parametrize("text, stance", STANCE_CASES)
def test_stance(deliberation, text, stance):
    assert deliberation._extract_stance_relaxed(text) == stance == ref.extract_stance_relaxed(text)


def test_window_is_exactly_the_last_1500_characters(deliberation):
    d = deliberation
    phrase = "I reject"
    for pad in (1500 - len(phrase) - 1, 1500 - len(phrase), 1500 - len(phrase) + 1, 1500 - len(phrase) + 2):
        for filler in ("y", "\u00e9", "\u65e5", "\U0001f600"):
            text = phrase + filler * pad
            assert d._extract_stance_relaxed(text) == ref.extract_stance_relaxed(text), (pad, filler)


def test_non_text_replies_are_refused_like_re(deliberation):
    for f in (deliberation._verdict_tails, deliberation._round_vote, deliberation._extract_stance_relaxed):
        with pytest.raises(TypeError):
            f(12)
        assert f(0) in ([], "unknown")


TOKENS = [
    "VERDICT:", "verdict:", "Verdict:", "VERD\u0130CT:", "VERD\u0131CT:", "VERDICT", ":", " ", "  ", "\n", "\n\n",
    "\t", "\r", "\r\n", "\x1c", "\x1f", "\u2028", "\u00a0", "\u3000", "\u200b", "`", '"', Q, EQ, "'",
    "AGREE", "agree", "DISAGREE", "disagree", "AGREE WITH MODIFICATIONS", "agree with modifications",
    "ABSTAIN", "MERGE", "**", "AGREED", "I agree", "I reject", "I disagree with the plan", "lock in",
    "lock it in", "ship it", "LGTM", "vote: abstain", "final vote = agree", "sounds good", "x", "word",
    ".", ",", "\u00df", "\ufb01", "\u0130", "\u00e9", "\u65e5\u672c", "\U0001f600", "\ud800", "I abstain",
]


def corpus(seed, count, max_tokens):
    rng = random.Random(seed)
    for _ in range(count):
        yield "".join(rng.choice(TOKENS) for _ in range(rng.randint(0, max_tokens)))


def test_generated_replies_read_as_the_re_rendering(deliberation):
    d = deliberation
    for text in corpus(1401, 6000, 40):
        assert d._verdict_tails(text) == ref.verdict_tails(text), repr(text)
        assert d._round_vote(text) == ref.round_vote(text), repr(text)
        assert d._extract_stance_relaxed(text) == ref.extract_stance_relaxed(text), repr(text)


def test_long_generated_replies(deliberation):
    d = deliberation
    rng = random.Random(9)
    for text in corpus(77, 12, 40000):
        text = text + "".join(rng.choice(TOKENS) for _ in range(50))
        assert d._verdict_tails(text) == ref.verdict_tails(text)
        assert d._extract_stance_relaxed(text) == ref.extract_stance_relaxed(text)
