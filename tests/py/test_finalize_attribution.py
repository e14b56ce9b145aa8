"""Claims attribution through the module, against the difflib rendering of its definition."""
import difflib
import random

import pytest

import finalize_rendering as ref

AUDIT_R1 = "We should delay the launch by two weeks until the security audit is finished."
AUDIT_FINAL = "We should delay the launch by two weeks so the security audit can finish first."
CACHE_R1 = "Before the pricing page goes live, the cache layer has to be rewritten."
CACHE_FINAL = "The cache layer must be rewritten before the new pricing page goes live next month."
ZERO = {"total_claims": 0, "emergent_count": 0, "inherited_count": 0, "emergent_ratio": 0.0,
        "emergent_claims": [], "inherited_claims": []}


def attribute(d, final, round1):
    got = d._str200_attribute_claims(final_responses=final, round1_responses=round1)
    assert got == ref.attribute_claims(final, round1)
    return got


def test_worked_ratios_are_difflibs(probe):
    a, b = ref.normalize(AUDIT_FINAL), ref.normalize(AUDIT_R1)
    assert (len(a), len(b)) == (78, 76)
    assert probe.sequence_ratio(a, b) == difflib.SequenceMatcher(None, a, b).ratio() == 134 / 154
    a, b = ref.normalize(CACHE_FINAL), ref.normalize(CACHE_R1)
    assert probe.sequence_ratio(a, b) == difflib.SequenceMatcher(None, a, b).ratio() == 72 / 151


def test_inherited_and_emergent_examples(deliberation):
    got = attribute(deliberation, {"s": AUDIT_FINAL}, {"anthropic": AUDIT_R1})
    assert got["inherited_claims"] == [{"text": AUDIT_FINAL, "matched_solo": "anthropic", "similarity": 0.87}]
    got = attribute(deliberation, {"s": CACHE_FINAL}, {"gemini": CACHE_R1})
    assert got["emergent_claims"] == [CACHE_FINAL] and got["emergent_ratio"] == 1.0


def test_whole_call(deliberation):
    round1 = {"anthropic": AUDIT_R1 + " Thanks for asking.", "gemini": CACHE_R1 + " VERDICT: AGREE",
              "openai": "[error: timeout]"}
    final = {"anthropic": AUDIT_FINAL + "\nI agree with the plan, and the rollout can start on Monday next week.",
             "gemini": CACHE_FINAL + " We should delay the launch by two more weeks."}
    got = attribute(deliberation, final, round1)
    assert list(got) == ["total_claims", "emergent_count", "inherited_count", "emergent_ratio",
                         "emergent_claims", "inherited_claims"]
    assert got == {"total_claims": 2, "emergent_count": 1, "inherited_count": 1, "emergent_ratio": 0.5,
                   "emergent_claims": [CACHE_FINAL],
                   "inherited_claims": [{"text": AUDIT_FINAL, "matched_solo": "anthropic", "similarity": 0.87}]}
    assert list(got["inherited_claims"][0]) == ["text", "matched_solo", "similarity"]


@pytest.mark.parametrize("final, round1", [
    (None, None), ({}, {}), ({"a": "", "b": None, "c": "[error: x] " + AUDIT_FINAL}, {"a": AUDIT_R1}),
])
def test_nothing_to_attribute_gives_the_zero_record(deliberation, final, round1):
    assert attribute(deliberation, final, round1) == ZERO


@pytest.mark.parametrize("round1", [None, {}, {"a": "[error: timeout]"}, {"a": ""}])
def test_without_round_one_sentences_every_claim_is_emergent(deliberation, round1):
    got = attribute(deliberation, {"s": AUDIT_FINAL + " " + CACHE_FINAL}, round1)
    assert got["emergent_count"] == 2 and got["emergent_ratio"] == 1.0


def test_claim_filters(deliberation):
    final = {"s": " [not a sentinel] " + AUDIT_FINAL + "\nWe should delay the launch by two more weeks."
                  "\nWe should delay the launch by two more weeks now."
                  "\nShip it \u2014 then watch the error rate for a day."}
    got = attribute(deliberation, final, {})
    # The leading space keeps the reply; nine words are too few; the dash is a word.
    assert got["emergent_claims"] == ["[not a sentinel] " + AUDIT_FINAL, "We should delay the launch by two more weeks now.",
                                      "Ship it \u2014 then watch the error rate for a day."]


def test_identical_normal_form_is_inherited_with_one_and_ends_the_scan(deliberation):
    got = attribute(deliberation, {"s": AUDIT_R1.upper().rstrip(".") + "!"}, {"a": CACHE_R1, "b": AUDIT_R1, "c": AUDIT_R1})
    assert got["inherited_claims"][0]["similarity"] >= 0.999 and got["inherited_claims"][0]["matched_solo"] == "b"


def test_exact_threshold_and_length_edge(deliberation):
    # 40 characters wholly inside 60: upper bound and ratio exactly 0.8, so inherited.
    claim = "aa bb cc dd ee ff gg hh ii jj kk ll mmmm"
    solo = claim + " nn oo pp qq rr ss t"
    assert (len(claim), len(solo)) == (40, 60)
    assert difflib.SequenceMatcher(None, claim, solo).ratio() == 0.8
    got = attribute(deliberation, {"s": claim}, {"a": solo})
    assert got["inherited_claims"] == [{"text": claim, "matched_solo": "a", "similarity": 0.8}]
    got = attribute(deliberation, {"s": claim[:-1]}, {"a": solo + "u"})  # 39 and 61: skipped
    assert got["emergent_count"] == 1


def test_ties_go_to_the_earlier_seat(deliberation):
    claim = "the quick brown fox jumps over the lazy dog again today"
    first = claim.replace("quick", "quack")
    second = claim.replace("lazy", "lazi")
    r1 = difflib.SequenceMatcher(None, claim, first).ratio()
    assert r1 == difflib.SequenceMatcher(None, claim, second).ratio() < 0.999
    for order in (("x", "y"), ("y", "x")):
        got = attribute(deliberation, {"s": claim}, {order[0]: first + ".", order[1]: second + "."})
        assert got["inherited_claims"][0]["matched_solo"] == order[0]
    got = attribute(deliberation, {"s": claim}, {"x": first + ". " + claim.capitalize() + "."})
    assert got["inherited_claims"][0]["matched_solo"] == "x"


def test_an_empty_seat_id_never_matches(deliberation):
    got = attribute(deliberation, {"s": AUDIT_R1}, {"": AUDIT_R1})
    assert got["emergent_claims"] == [AUDIT_R1]
    got = attribute(deliberation, {"s": AUDIT_R1}, {"": AUDIT_R1, "z": AUDIT_FINAL})
    assert got["emergent_claims"] == [AUDIT_R1]  # the best match lies in the empty seat's reply


def test_same_map_for_both_inherits_every_claim(deliberation):
    replies = {"a": AUDIT_R1 + " " + CACHE_R1, "b": "Before the pricing page goes live, the cache layer has to be rewritten!"}
    got = attribute(deliberation, replies, replies)
    assert got["emergent_count"] == 0 and got["emergent_ratio"] == 0.0
    assert [c["matched_solo"] for c in got["inherited_claims"]] == ["a", "a", "a"]
    assert {c["similarity"] for c in got["inherited_claims"]} == {1.0}


def search_pair(ratio, seed):
    """A claim (ten words or more) and a round-one sentence whose difflib ratio is `ratio`."""
    rng = random.Random(seed)
    while True:
        words = [rng.choice(["ab", "cd", "ef", "gh", "ij", "kl"]) for _ in range(rng.randint(10, 14))]
        claim = " ".join(words)
        chars = list(claim)
        for _ in range(rng.randint(1, 6)):
            chars[rng.randrange(len(chars))] = rng.choice("mnopq")
        solo = "".join(chars)
        if difflib.SequenceMatcher(None, claim, solo).ratio() == ratio:
            return claim, solo


@pytest.mark.parametrize("exact, stored", [(13 / 16, 0.812), (15 / 16, 0.938)])
def test_similarity_rounds_half_to_even(deliberation, exact, stored):
    claim, solo = search_pair(exact, 5)
    got = attribute(deliberation, {"s": claim}, {"a": solo})
    assert got["inherited_claims"][0]["similarity"] == stored


@pytest.mark.parametrize("emergent, total, share", [(1, 16, 0.062), (3, 16, 0.188), (2, 3, 0.667)])
def test_emergent_ratio_rounding(deliberation, emergent, total, share):
    rng = random.Random(total)
    inherited = [ref.random_reply(rng, 1, (10, 14)) for _ in range(total - emergent)]
    fresh = ["Zz" + ref.random_reply(rng, 1, (10, 14)).lower().replace(" ", " zz") for _ in range(emergent)]
    final = {"s": "\n".join(inherited + fresh)}
    got = attribute(deliberation, final, {"r": "\n".join(inherited)})
    assert (got["emergent_count"], got["total_claims"], got["emergent_ratio"]) == (emergent, total, share)


def test_long_sentences_use_the_popular_rule(deliberation):
    rng = random.Random(3)
    long_r1 = ref.random_reply(rng, 1, (90, 120))
    assert len(ref.normalize(long_r1)) >= 500
    final = {"s": ref.edit_reply(rng, long_r1, 0.02), "t": long_r1}
    got = attribute(deliberation, final, {"a": long_r1, "b": ref.edit_reply(rng, long_r1, 0.01)})
    assert got["total_claims"] == 2


def test_a_reply_that_is_not_text_is_the_hosts_error(deliberation):
    with pytest.raises(AttributeError, match="'int' object has no attribute 'startswith'"):
        deliberation._str200_attribute_claims({"a": 5}, {})
    with pytest.raises(AttributeError, match="'list' object has no attribute 'items'"):
        deliberation._str200_attribute_claims(["x"], {})
    final = {"a": AUDIT_FINAL}
    deliberation._str200_attribute_claims(final, {"a": 0})  # zero is empty
    assert final == {"a": AUDIT_FINAL}


def test_replaced_sentence_operations_are_used(deliberation, monkeypatch):
    monkeypatch.setattr(deliberation, "_str200_is_boilerplate", lambda s: "audit" in s)
    got = deliberation._str200_attribute_claims({"s": AUDIT_FINAL + " " + CACHE_FINAL}, {})
    assert got["emergent_claims"] == [CACHE_FINAL]
    monkeypatch.setattr(deliberation, "_STR200_MIN_WORDS", 20)
    assert deliberation._str200_attribute_claims({"s": CACHE_FINAL}, {})["total_claims"] == 0
    monkeypatch.setattr(deliberation, "_STR200_MIN_WORDS", 3)
    monkeypatch.setattr(deliberation, "_str200_split_sentences", lambda s: s.split(" | "))
    got = deliberation._str200_attribute_claims({"s": CACHE_FINAL + " | one two three"}, {"a": CACHE_FINAL})
    assert got["inherited_claims"] == [{"text": CACHE_FINAL, "matched_solo": "a", "similarity": 1.0}]
    assert got["emergent_claims"] == ["one two three"]
    monkeypatch.setattr(deliberation, "_str200_split_sentences", lambda s: [CACHE_FINAL, 7])
    with pytest.raises(TypeError, match="_str200_split_sentences must return str, not int"):
        deliberation._str200_attribute_claims({"s": "x"}, {})


def corpus(seed, seats, sentences):
    rng = random.Random(seed)
    round1 = {f"seat{k}": ref.random_reply(rng, sentences) for k in range(seats)}
    round1[f"seat{seats}"] = "[error: timeout]"
    final = {}
    for k, (seat, reply) in enumerate(round1.items()):
        if reply.startswith("["):
            final[seat] = ""
            continue
        other = round1[f"seat{(k + 1) % seats}"]
        final[seat] = (ref.edit_reply(rng, reply, rng.choice([0.0, 0.05, 0.12, 0.25])) + "\n" +
                       ref.edit_reply(rng, other, 0.1) + "\nI agree with most of this. " +
                       ref.random_reply(rng, 2))
    return final, round1


@pytest.mark.parametrize("seed", range(12))
def test_random_corpus_matches_the_difflib_rendering(deliberation, seed):
    final, round1 = corpus(seed, 3 + seed % 3, 4 + seed % 5)
    got = attribute(deliberation, final, round1)
    assert got["inherited_count"] and got["emergent_count"]


def mutate(rng, sentence, substitutions):
    chars = list(sentence)
    for _ in range(substitutions):
        k = rng.randrange(1, len(chars) - 1)
        if chars[k].isalpha():
            chars[k] = "q" if chars[k] != "q" else "z"
    return "".join(chars)


@pytest.mark.parametrize("seed", range(6))
def test_near_copies_of_long_sentences_keep_the_scan_order(deliberation, seed):
    # Long near-copies in shuffled order: every letter is popular in them, so a change
    # leaves only the common prefix; one changed near the end still scores 0.999 and, when
    # it comes first in round-one order, ends the scan before the identical copy.
    rng = random.Random(seed)
    base = ref.random_reply(rng, 1, (190, 220))
    assert len(ref.normalize(base)) > 1000
    variants = [mutate(rng, base, n) for n in (0, 1, 1, 2, 3, 8, 30)]
    rng.shuffle(variants)
    round1 = {f"s{k}": v for k, v in enumerate(variants)}
    round1["dup"] = variants[0]
    claims = [mutate(rng, base, n) for n in (0, 1, 2, 5)]
    final = {f"f{k}": c for k, c in enumerate(claims)}
    got = attribute(deliberation, final, round1)
    assert got["inherited_claims"][0]["similarity"] >= 0.999
