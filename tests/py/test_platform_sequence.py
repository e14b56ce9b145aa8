"""The sequence matcher against difflib.SequenceMatcher(None, a, b) on a random corpus."""
import difflib
import random

import pytest


def difflib_matcher(a, b):
    return difflib.SequenceMatcher(None, a, b)


def corpus(seed, count):
    """Pairs that exercise every regime: short and long, small and large alphabets, near
    copies, popular elements (200+ elements), non-ASCII and astral code points."""
    rng = random.Random(seed)
    alphabets = ["ab", "abc ", "abcdefghijklmnopqrstuvwxyz 0123456789", "xyz\u00e9\u00df\u4e2d\U0001F600 "]
    out = []
    for _ in range(count):
        alphabet = rng.choice(alphabets)
        la = rng.choice([0, 1, 5, 40, 120, 199, 200, 201, 260, 450])
        a = "".join(rng.choice(alphabet) for _ in range(la))
        kind = rng.random()
        if kind < 0.4 and a:
            chars = list(a)
            for _ in range(rng.randint(1, max(1, len(chars) // 8))):
                op = rng.random()
                pos = rng.randrange(len(chars) + 1)
                if op < 0.4 and chars:
                    del chars[min(pos, len(chars) - 1)]
                elif op < 0.7:
                    chars.insert(pos, rng.choice(alphabet))
                elif chars:
                    chars[min(pos, len(chars) - 1)] = rng.choice(alphabet)
            b = "".join(chars)
        else:
            lb = rng.choice([0, 1, 7, 60, 150, 199, 200, 230, 301, 500])
            b = "".join(rng.choice(alphabet) for _ in range(lb))
        out.append((a, b))
    return out


CORPUS = corpus(20261226, 600)


def test_ratio_and_blocks_match_difflib_on_random_corpus(probe):
    for a, b in CORPUS:
        sm = difflib_matcher(a, b)
        expected_blocks = [tuple(x) for x in sm.get_matching_blocks()]
        assert probe.sequence_matching_blocks(a, b) == expected_blocks, (a, b)
        assert probe.sequence_ratio(a, b) == sm.ratio(), (a, b)
        assert probe.sequence_quick_ratio(a, b) == (sm.quick_ratio(), sm.real_quick_ratio()), (a, b)
        assert probe.sequence_text_ratio(a, b) == sm.ratio(), (a, b)
        if a.isascii() and b.isascii():
            assert probe.sequence_ratio(a, b, as_bytes=True) == sm.ratio(), (a, b)
            assert probe.sequence_matching_blocks(a, b, as_bytes=True) == expected_blocks, (a, b)


def test_longest_match_of_sub_ranges_matches_difflib(probe):
    rng = random.Random(7)
    for a, b in CORPUS[:200]:
        sm = difflib_matcher(a, b)
        for _ in range(3):
            alo = rng.randint(0, len(a))
            ahi = rng.randint(alo, len(a))
            blo = rng.randint(0, len(b))
            bhi = rng.randint(blo, len(b))
            assert probe.sequence_longest_match(a, b, alo, ahi, blo, bhi) == tuple(
                sm.find_longest_match(alo, ahi, blo, bhi)), (a, b, alo, ahi, blo, bhi)


@pytest.mark.parametrize("a, b, expected", [
    ("ab" * 150, "ba" * 150, 0.0),       # every element of b popular: only a common prefix counts
    ("ab" * 150, "ab" * 150, 1.0),       # ... which here is the whole text
    ("ba" * 99 + "b", "ab" * 99 + "a", None),  # 199 elements: no popular rule
    ("abxcd", "abcd", 2 * 4 / 9),
    ("", "", 1.0),
    ("a", "", 0.0),
])
def test_popular_rule_and_edges(probe, a, b, expected):
    want = difflib_matcher(a, b).ratio()
    if expected is not None:
        assert want == expected
    assert probe.sequence_ratio(a, b) == want
    assert probe.sequence_ratio(a, b, as_bytes=True) == want


def test_ratio_is_not_symmetric_where_difflib_is_not(probe):
    # Popularity is decided on b alone.
    a = "xabc"
    b = "abc" * 70
    assert probe.sequence_ratio(a, b) == difflib_matcher(a, b).ratio()
    assert probe.sequence_ratio(b, a) == difflib_matcher(b, a).ratio()
    assert difflib_matcher(a, b).ratio() != difflib_matcher(b, a).ratio()


def dp_lcs(a, b):
    row = [0] * (len(b) + 1)
    for x in a:
        prev = 0
        for j, y in enumerate(b):
            cur = row[j + 1]
            row[j + 1] = prev + 1 if x == y else max(row[j + 1], row[j])
            prev = cur
    return row[-1]


def test_lcs_and_its_bound_on_the_ratio(probe):
    rng = random.Random(11)
    pairs = [(a.encode(), b.encode()) for a, b in CORPUS if a.isascii() and b.isascii()][:120]
    pairs += [(bytes(rng.choice(b"ab") for _ in range(n)), bytes(rng.choice(b"ab") for _ in range(m)))
              for n, m in ((63, 64), (64, 65), (128, 129), (1, 200), (300, 3))]
    for a, b in pairs:
        lcs = probe.sequence_lcs(a, b)
        assert lcs == dp_lcs(a, b), (a, b)
        if a or b:
            bound = 2.0 * lcs / (len(a) + len(b))
            assert difflib.SequenceMatcher(None, a, b).ratio() <= bound
