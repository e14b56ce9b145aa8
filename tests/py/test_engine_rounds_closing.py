"""Stop tests after each cross round and the closing of a run: final votes, the tiebreak
hand-off, confidence, claim attribution, the actual cost, premium spend, quorum and saving."""
import logging

import pytest

from engine_standins import (bound, make_review, rounds_standins, scripted_panel,
                             three_vendor_seats)

AGREE = "VERDICT: AGREE"
MODIFY = "VERDICT: AGREE WITH MODIFICATIONS \u2014 tighten it"
DISAGREE = "VERDICT: DISAGREE \u2014 no"
ABSTAIN = "VERDICT: ABSTAIN"
VAGUE = "Hard to say."


@pytest.fixture
def eng(deliberation, monkeypatch, home):
    return rounds_standins(deliberation, monkeypatch, home)


def panel(eng, seats=None, **script):
    return scripted_panel(eng, DISAGREE, seats, **script)


@pytest.mark.parametrize("scope,seats_left,stops", [("operational", 1, True), ("strategic", 1, False),
                                                    ("social", 1, False), ("strategic", 2, True)])
def test_the_unanimity_floor(deliberation, eng, scope, seats_left, stops):
    eng.scope = scope
    script = {"claude": ["c", AGREE], "codex": ["x", AGREE if seats_left == 2 else "[codex error: x]"],
              "gemini": ["g", "[gemini error: x]"]}
    panel(eng, **script)
    got = deliberation.deliberate("Q", mode="debate", max_rounds=3)
    if stops:
        assert (got["unanimous"], got["final_verdict"], got["agreed_at_round"]) == (True, "UNANIMOUS AGREEMENT", 2)
        assert len(got["rounds"]) == 2
    else:
        assert got["final_verdict"] == "MAX ROUNDS REACHED" and "agreed_at_round" not in got
        assert len(got["rounds"]) == 3


@pytest.mark.parametrize("votes,stops", [((AGREE, DISAGREE, ABSTAIN), True), ((AGREE, AGREE, AGREE), True),
                                         ((DISAGREE, ABSTAIN, VAGUE), False), ((MODIFY, DISAGREE, DISAGREE), True)])
def test_the_degraded_stop_needs_a_single_agree(deliberation, eng, votes, stops):
    panel(eng, claude=["c", votes[0]], codex=["x", votes[1]], gemini=["g", votes[2]])
    got = deliberation.deliberate("Q", mode="debate", max_rounds=2, require_unanimous=False)
    assert got["unanimous"] is False
    if stops:
        assert got["final_verdict"] == "DEGRADED QUORUM AGREEMENT" and got["agreed_at_round"] == 2
        assert not any(k.endswith("_final") for k in got)
    else:
        assert got["final_verdict"] == "MAX ROUNDS REACHED"


def test_final_votes_and_the_tiebreak_hand_off(deliberation, eng):
    p = panel(eng, claude=["c", MODIFY], codex=["x", ABSTAIN], gemini=["g", VAGUE])
    seen = {}

    def tiebreak(**k):
        seen.update(k)
        k["transcript"]["tiebreaker"] = {"invoked": False, "reason": "no split to break"}
        k["transcript"]["final_verdict"] = "TIEBREAKER AGREEMENT"
    p.tiebreak = tiebreak
    got = deliberation.deliberate("Q", "ctx", mode="debate", max_rounds=2)
    assert (got["claude_final"], got["codex_final"], got["gemini_final"]) == ("agree", "disagree", "unknown")
    assert seen["final_verdicts"] == {"claude": "agree", "codex": "disagree", "gemini": "unknown"}
    assert list(seen) == ["transcript", "question", "context", "scope", "final_verdicts", "enabled_models",
                          "tiebreaker_policy"]
    assert seen["question"] == "Q" and seen["scope"] == "operational"
    assert got["tiebreaker"] == {"invoked": False, "reason": "no split to break"}
    assert got["final_verdict"] == "TIEBREAKER AGREEMENT"


def test_a_failing_tiebreak_is_logged_and_the_run_saved(deliberation, eng, caplog):
    p = panel(eng)

    def boom(**k):
        k["transcript"]["half"] = True
        raise KeyError("grok")
    p.tiebreak = boom
    with caplog.at_level(logging.WARNING, logger="kestrow.deliberation"):
        got = deliberation.deliberate("Q", mode="debate", max_rounds=2)
    assert "Grok tiebreaker failed: 'grok'" in caplog.text
    assert got["final_verdict"] == "MAX ROUNDS REACHED" and p.saved == [(None, True)]


def test_one_round_closes_with_round_one_s_votes_and_attribution(deliberation, eng):
    panel(eng, claude=[AGREE], codex=[DISAGREE], gemini=[AGREE])
    got = deliberation.deliberate("Q", mode="debate", max_rounds=1)
    assert got["final_verdict"] == "MAX ROUNDS REACHED" and got["codex_final"] == "disagree"
    call = eng.called("_str200_attribute_claims")[0][2]
    assert call["final_responses"] == call["round1_responses"] == got["rounds"][0]["responses"]
    assert got["cost_actual"]["total_calls"] == 3


def test_attribution_against_round_one_and_the_note(deliberation, eng):
    p = panel(eng, claude=["c1", "c2"])
    p.attribution = {"total_claims": 8, "emergent_count": 1, "emergent_ratio": 0.125}
    eng.mp.setattr(eng.d, "_apply_quorum_floor", lambda t, s: t.setdefault("note", "Quorum note."))
    got = deliberation.deliberate("Q", mode="debate", max_rounds=2)
    call = eng.called("_str200_attribute_claims")[0][2]
    assert call["final_responses"]["claude"] == "c2" and call["round1_responses"]["claude"] == "c1"
    assert got["attribution"] == p.attribution
    assert got["note"] == ("1 of 8 final-output claims were emergent (12% \u2014 claims that appeared in zero "
                           "individual round-1 responses)")


def test_the_note_joins_an_existing_one(deliberation, eng, monkeypatch):
    p = panel(eng)
    p.attribution = {"total_claims": 2, "emergent_count": 1, "emergent_ratio": 0.5}
    monkeypatch.setattr(deliberation, "_maybe_grok_tiebreak",
                        lambda **k: k["transcript"].__setitem__("note", "  earlier note"))
    got = deliberation.deliberate("Q", mode="debate", max_rounds=2)
    assert got["note"] == "earlier note\n1 of 2 final-output claims were emergent (50% \u2014 claims that appeared " \
                          "in zero individual round-1 responses)"


def test_an_attribution_error_keeps_what_was_stored(deliberation, eng, caplog):
    p = panel(eng)
    p.attribution = {"total_claims": 3}  # no ratio: the note cannot be made
    with caplog.at_level(logging.WARNING, logger="kestrow.deliberation"):
        got = deliberation.deliberate("Q", mode="debate", max_rounds=2)
    assert got["attribution"] == {"total_claims": 3} and "note" not in got
    assert "STR-200 attribution failed:" in caplog.text


def test_the_actual_cost(deliberation, eng):
    seats = {"anthropic": {"enabled": True, "backend": "api", "name": "A", "format": "anthropic"},
             "deepseek": {"enabled": True, "backend": "api", "name": "D", "format": "openai"},
             "codex": {"enabled": True, "backend": "cli", "name": "C", "format": "openai"},
             "grok": {"enabled": True, "backend": "cli", "name": "G", "format": "openai"}}
    panel(eng, seats, anthropic=["a" * 4001, DISAGREE], deepseek=["d" * 3999, DISAGREE],
          codex=["c" * 8000, DISAGREE], grok=["g" * 800, DISAGREE])
    got = deliberation.deliberate("Q", mode="debate", max_rounds=2)
    cost = got["cost_actual"]
    assert list(cost) == ["models", "total_actual_usd", "total_calls", "total_chars", "total_elapsed_ms"]
    a = cost["models"]["anthropic"]
    assert list(a) == ["calls", "total_ms", "avg_ms", "total_chars", "est_tokens", "actual_cost_usd"]
    n = len(DISAGREE)
    assert a["calls"] == 2 and a["total_chars"] == 4001 + n and a["est_tokens"] == (4001 + n) // 4
    assert a["actual_cost_usd"] == round(a["est_tokens"] * 0.003 / 1000, 4)
    assert cost["models"]["deepseek"]["actual_cost_usd"] == round((3999 + n) // 4 * 0.005 / 1000, 4)
    assert cost["models"]["codex"]["actual_cost_usd"] == 0.0 and cost["models"]["grok"]["actual_cost_usd"] == 0.0
    assert cost["total_actual_usd"] == round(sum(m["actual_cost_usd"] for m in cost["models"].values()), 4)
    assert cost["total_calls"] == 8 and cost["total_chars"] == 4001 + 3999 + 8000 + 800 + 4 * n
    assert isinstance(cost["total_elapsed_ms"], int) and cost["total_elapsed_ms"] >= 0
    assert a["avg_ms"] == a["total_ms"] // 2


def test_four_thousand_and_one_characters_give_a_thousand_tokens(deliberation, eng):
    seats = {"openai": {"enabled": True, "backend": "api", "name": "O"},
             "anthropic": {"enabled": True, "backend": "api", "name": "A"}}
    panel(eng, seats, openai=["o" * 4001], anthropic=["a" * 4001])
    got = deliberation.deliberate("Q", mode="debate", max_rounds=1)
    assert got["cost_actual"]["models"]["openai"]["est_tokens"] == 1000
    assert got["cost_actual"]["models"]["openai"]["actual_cost_usd"] == 0.005
    assert got["confidence"] == "reduced"


def test_under_a_review_no_tiebreak_and_no_premium_spend(deliberation, eng):
    p = panel(eng)
    p.tiebreak = lambda **k: pytest.fail("no tiebreak under a review")
    review = make_review(three_vendor_seats())
    with bound(deliberation, review):
        got = deliberation.deliberate("Q", mode="debate", max_rounds=2)
    assert got == {"review": "done"}
    transcript = review.finalized[0][0]
    assert "cost_actual" in transcript and "attribution" in transcript and "quorum" in transcript
    assert not eng.called("_log_premium_spend_from_timing")
    assert transcript["confidence"] == "normal"


def test_premium_spend_quorum_and_saving_in_order(deliberation, eng):
    p = panel(eng)
    got = deliberation.deliberate("Q", mode="debate", max_rounds=2, save_path="/tmp/where.json")
    names = [c[0] for c in eng.calls]
    tail = [n for n in names if n in ("_log_premium_spend_from_timing", "_apply_quorum_floor",
                                      "_finalize_deliberation_for_tier")]
    assert tail == ["_log_premium_spend_from_timing", "_apply_quorum_floor", "_finalize_deliberation_for_tier"]
    spend = eng.called("_log_premium_spend_from_timing")[0][1]
    assert spend[1] == got["timing"] and spend[2:] == ("operational", "unknown")
    assert p.saved == [("/tmp/where.json", True)]


def test_the_round_limit_road_s_key_order(deliberation, eng):
    p = panel(eng, claude=["c", AGREE], codex=["x", DISAGREE], gemini=["g", AGREE])
    p.attribution = {"total_claims": 1, "emergent_count": 1, "emergent_ratio": 1.0}
    p.tiebreak = lambda **k: k["transcript"].__setitem__("tiebreaker", {"invoked": False})
    got = deliberation.deliberate("Q", mode="debate", max_rounds=2)
    keys = list(got)
    assert keys[keys.index("schema_version") + 1:] == [
        "solos_locked_path", "claude_final", "codex_final", "gemini_final", "tiebreaker", "completed_at",
        "attribution", "note", "cost_actual", "quorum", "saved_to"]
