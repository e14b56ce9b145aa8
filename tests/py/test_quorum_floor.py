"""The quorum floor: latest usable replies, the verdict retry, exclusions and the paid
backfill budget, the quorum-failed verdict and the alerts. Seat calls, the backfill
reservation and snapshot, and the host's governed-merge table are stand-ins."""
import logging
import sys
import types

import pytest

LONG = "The change is sound and the tests cover it well enough to ship. "
PREFIX = "QUORUM FAILED \u2014 NON-AUTHORITATIVE"
AGREE = LONG + "VERDICT: AGREE"
RETRY_TEXT = (
    "You are a deliberation panelist. Below is YOUR OWN final response in this deliberation. It did not "
    "include a parseable verdict line, so your vote cannot be counted. Do NOT re-argue or add analysis. Reply "
    "with EXACTLY ONE line: 'VERDICT: AGREE', 'VERDICT: DISAGREE', or 'VERDICT: ABSTAIN' (if your response did "
    "not actually take a position, say ABSTAIN \u2014 do NOT invent one). Optionally add a one-sentence reason. "
    "Your line must reflect the position your response below already takes.")


class Calls:
    """A stand-in seat call that records its arguments and answers from a table."""

    def __init__(self, answers=None, default="VERDICT: AGREE"):
        self.answers = answers or {}
        self.default = default
        self.calls = []

    def __call__(self, model_id, config, prompt, system_prompt, **kwargs):
        self.calls.append((model_id, config, prompt, system_prompt, kwargs))
        answer = self.answers.get(model_id, self.default)
        if isinstance(answer, Exception):
            raise answer
        return answer


@pytest.fixture
def floor(deliberation, monkeypatch, caplog):
    d = deliberation
    caplog.set_level(logging.DEBUG, logger="kestrow.deliberation")
    alerts = []
    monkeypatch.setattr(d, "_fire_quorum_loss_alerts", lambda t, q: alerts.append((dict(t), dict(q))))
    calls = Calls()
    monkeypatch.setattr(d, "_call_model", calls, raising=False)

    def forbid(*a, **k):
        raise AssertionError("not expected here")
    monkeypatch.setattr(d, "_reserve_backfill_calls", forbid, raising=False)
    monkeypatch.setattr(d, "_backfill_spend_snapshot", forbid, raising=False)
    return types.SimpleNamespace(d=d, alerts=alerts, calls=calls, caplog=caplog, mp=monkeypatch)


def transcript(*rounds, **extra):
    t = {"question": "Ship it?", "rounds": [{"round": i + 1, "responses": r} for i, r in enumerate(rounds)],
         "final_verdict": "UNANIMOUS AGREEMENT", "unanimous": True}
    t.update(extra)
    return t


MODELS = {"claude": {"backend": "cli"}, "codex": {"backend": "cli"}, "gemini": {"backend": "cli"},
          "grok": {"backend": "api", "api_key": "k"}}


def governed(mp, table):
    pkg = types.ModuleType("scripts")
    mod = types.ModuleType("scripts.governed_merge")
    mod._MODEL_VENDOR = table
    pkg.governed_merge = mod
    mp.setitem(sys.modules, "scripts", pkg)
    mp.setitem(sys.modules, "scripts.governed_merge", mod)


def test_met_floor_leaves_the_verdict(floor):
    t = transcript({"claude": AGREE, "codex": AGREE, "gemini": AGREE})
    assert floor.d._apply_quorum_floor(t, MODELS) is None
    assert t["quorum"]["met"] is True and t["final_verdict"] == "UNANIMOUS AGREEMENT"
    assert "verdict_retries" not in t and floor.calls.calls == [] and floor.alerts == []


def test_latest_usable_reply_per_seat(floor):
    t = transcript({"claude": AGREE, "codex": AGREE, "gemini": "[error: x]"},
                   {"claude": "[claude timed out after 45s]", "codex": "", "gemini": "[error: y]"})
    floor.d._apply_quorum_floor(t, MODELS)
    q = t["quorum"]
    assert q["respondent_models"] == ["claude", "codex"]
    assert "gemini" not in q["answered_without_stance"] + q["non_substantive"]
    assert q["met"] is False and t["final_verdict"] == PREFIX + ": UNANIMOUS AGREEMENT"
    assert len(floor.alerts) == 1


def test_verdict_retry_prompt_and_recovery(floor):
    reply = "x" * 3990 + "\u00e9" * 20 + " no position taken"
    t = transcript({"claude": AGREE, "codex": AGREE, "gemini": reply})
    floor.d._apply_quorum_floor(t, MODELS)
    [(seat, config, prompt, system, kwargs)] = floor.calls.calls
    assert (seat, config, kwargs) == ("gemini", MODELS["gemini"], {"max_tokens": 200})
    assert system == "You cast a missing verdict for your own prior response. One line. No tools."
    assert prompt == RETRY_TEXT + "\n\n--- YOUR FINAL RESPONSE ---\n" + reply[:4000]
    assert t["verdict_retries"] == {"gemini": "recovered:agree"}
    assert t["quorum"]["met"] is True and t["quorum"]["respondents"] == 3


def test_still_no_verdict_and_seats_without_config(floor):
    floor.calls.default = "I would rather not say."
    t = transcript({"claude": AGREE, "codex": LONG, "stray": LONG})
    floor.d._apply_quorum_floor(t, MODELS)
    assert t["verdict_retries"] == {"codex": "still_no_verdict"}
    assert [c[0] for c in floor.calls.calls] == ["codex"]
    assert t["quorum"]["answered_without_stance"] == ["codex", "stray"]


def test_recovered_dissent_voids_unanimity_once(floor):
    floor.calls.default = "VERDICT: DISAGREE"
    t = transcript({"claude": AGREE, "codex": LONG, "gemini": LONG})
    floor.d._apply_quorum_floor(t, MODELS)
    assert t["pre_retry_verdict"] == "UNANIMOUS AGREEMENT"
    assert t["final_verdict"] == "DISSENT_ON_VERDICT_RETRY \u2014 consensus invalidated (recovered dissent from codex)"
    assert t["unanimous"] is False and t["quorum"]["met"] is True
    assert t["verdict_retries"] == {"codex": "recovered:disagree", "gemini": "recovered:disagree"}


def test_recovered_dissent_after_failed_floor_is_prefixed(floor):
    floor.calls.default = "VERDICT: DISAGREE"
    t = transcript({"claude": AGREE, "codex": LONG})
    floor.d._apply_quorum_floor(t, MODELS)
    assert t["final_verdict"] == PREFIX + ": DISSENT_ON_VERDICT_RETRY \u2014 consensus invalidated (recovered dissent from codex)"


def test_dissent_leaves_a_non_unanimous_verdict(floor):
    floor.calls.default = "VERDICT: DISAGREE"
    t = transcript({"claude": AGREE, "codex": LONG, "gemini": AGREE}, final_verdict="MAX ROUNDS REACHED", unanimous=False)
    floor.d._apply_quorum_floor(t, MODELS)
    assert t["final_verdict"] == "MAX ROUNDS REACHED" and "pre_retry_verdict" not in t


def test_sentinel_retry_reply_is_noted_but_not_counted(floor):
    floor.calls.default = "[gemini error: VERDICT: AGREE]"
    t = transcript({"claude": AGREE, "codex": AGREE, "gemini": LONG})
    floor.d._apply_quorum_floor(t, MODELS)
    assert t["verdict_retries"] == {"gemini": "recovered:agree"}
    assert t["quorum"]["answered_without_stance"] == ["gemini"]


def test_failed_retry_costs_only_that_seat(floor):
    floor.calls.answers = {"codex": RuntimeError("boom")}
    t = transcript({"claude": AGREE, "codex": LONG, "gemini": LONG})
    floor.d._apply_quorum_floor(t, MODELS)
    assert t["verdict_retries"] == {"gemini": "recovered:agree"}
    logged = [r for r in floor.caplog.records if r.msg == "verdict retry failed for %s: %s"]
    assert len(logged) == 1 and logged[0].levelno == logging.DEBUG and logged[0].args[0] == "codex"
    assert str(logged[0].args[1]) == "boom"


def test_executor_review_hook_answers_the_retry(floor):
    class Hook:
        def __init__(self):
            self.seen = []

        def call(self, model_id, prompt, system_prompt):
            self.seen.append((model_id, system_prompt))
            return "VERDICT: ABSTAIN"
    hook = Hook()
    models = dict(MODELS, gemini={"backend": "cli", "_executor_review": hook})
    t = transcript({"claude": AGREE, "codex": AGREE, "gemini": LONG})
    floor.d._apply_quorum_floor(t, models)
    assert floor.calls.calls == []
    assert hook.seen == [("gemini", "You cast a missing verdict for your own prior response. One line. No tools.")]
    assert t["verdict_retries"] == {"gemini": "recovered:abstain"}


@pytest.mark.parametrize("verdict, expected", [
    ("NO SUCCESSFUL MODELS", PREFIX + ": NO SUCCESSFUL MODELS"),
    (None, PREFIX), ("", PREFIX),
    (PREFIX + ": MAX ROUNDS REACHED", PREFIX + ": MAX ROUNDS REACHED"),
])
def test_quorum_failed_prefix_once_alerts_every_time(floor, verdict, expected):
    t = transcript({"claude": AGREE}, final_verdict=verdict)
    if verdict is None:
        del t["final_verdict"]
    floor.d._apply_quorum_floor(t, MODELS)
    floor.d._apply_quorum_floor(t, MODELS)
    assert t["final_verdict"] == expected
    assert len(floor.alerts) == 2


def test_backfill_cap_set_by_the_engine_fails_a_full_count(floor):
    fallback = {"used": ["grok"], "reason": "backfill_cap"}
    t = transcript({"claude": AGREE, "codex": AGREE, "gemini": AGREE}, api_fallback=fallback)
    floor.d._apply_quorum_floor(t, MODELS)
    q = t["quorum"]
    assert (q["met"], q["respondents"], q["vendors"], list(q)[-1], q["reason"]) == (False, 3, 3, "reason", "backfill_cap")
    assert t["unanimous"] is False and t["final_verdict"].startswith(PREFIX)
    assert t["api_fallback"] is fallback


def test_metered_retry_without_exclusions_needs_no_reservation(floor):
    t = transcript({"claude": AGREE, "codex": AGREE, "grok": LONG}, scope="operational")
    floor.d._apply_quorum_floor(t, MODELS)
    assert [c[0] for c in floor.calls.calls] == ["grok"]
    assert t["quorum"]["respondent_vendors"] == ["anthropic", "openai", "xai"]


def test_refused_reservation_under_exclusions(floor):
    governed(floor.mp, {"claude": "anthropic", "codex": "openai", "grok": "xai"})
    reserved = []
    floor.mp.setattr(floor.d, "_reserve_backfill_calls", lambda seats: reserved.append(seats) or False)
    floor.mp.setattr(floor.d, "_backfill_spend_snapshot", lambda: ("2026-12-26", 20, 3, False))
    fallback = {}
    t = transcript({"claude": AGREE, "codex": AGREE, "grok": LONG}, scope="operational",
                   excluded_seats=["gemini"], api_fallback=fallback)
    floor.d._apply_quorum_floor(t, MODELS)
    assert reserved == [["grok"]] and floor.calls.calls == []
    assert "verdict_retries" not in t
    assert fallback == {"reason": "backfill_cap"} and t["api_fallback"] is fallback
    assert (t["quorum"]["met"], t["quorum"]["reason"], t["unanimous"]) == (False, "backfill_cap", False)
    assert t["final_verdict"] == PREFIX + ": UNANIMOUS AGREEMENT" and len(floor.alerts) == 1


def test_granted_reservation_calls_the_seat(floor):
    governed(floor.mp, {"claude": "anthropic", "codex": "openai", "grok": "xai"})
    floor.mp.setattr(floor.d, "_reserve_backfill_calls", lambda seats: True)
    t = transcript({"claude": AGREE, "codex": AGREE, "grok": LONG}, scope="operational", excluded_seats=[])
    floor.d._apply_quorum_floor(t, MODELS)
    assert t["verdict_retries"] == {"grok": "recovered:agree"} and t["quorum"]["met"] is True
    assert "api_fallback" not in t


def test_exclusions_count_by_the_governed_merge_table(floor):
    governed(floor.mp, {"claude": "Anthropic", "claude-2": "Anthropic", "codex": "OpenAI"})
    models = dict(MODELS, **{"claude-2": {"backend": "cli"}, "unknown-seat": {"backend": "cli"}})
    t = transcript({"claude": AGREE, "claude-2": AGREE, "codex": AGREE, "gemini": AGREE, "unknown-seat": AGREE},
                   excluded_seats=["codex"], scope="strategic")
    floor.d._apply_quorum_floor(t, models)
    q = t["quorum"]
    assert q["respondent_models"] == ["claude", "claude-2"]
    assert (q["vendors"], q["respondent_vendors"], q["met"]) == (1, ["Anthropic"], False)
    assert list(q)[:4] == ["met", "respondents", "vendors", "floor"]


@pytest.mark.parametrize("snapshot, capped", [
    (("2026-12-26", 20, 20, False), True),
    (("2026-12-26", 20, 3, True), True),
    (("2026-12-26", 20, 3, False), False),
    (OSError("unreadable"), True), (ValueError("bad json"), True), (TypeError("x"), True), (TimeoutError(), True),
    (AttributeError("x"), True),
])
def test_backfill_snapshot_decides_the_cap(floor, snapshot, capped):
    governed(floor.mp, {"claude": "anthropic", "codex": "openai"})

    def snap():
        if isinstance(snapshot, Exception):
            raise snapshot
        return snapshot
    floor.mp.setattr(floor.d, "_backfill_spend_snapshot", snap)
    t = transcript({"claude": AGREE, "codex": AGREE}, excluded_seats=[], scope="operational")
    floor.d._apply_quorum_floor(t, MODELS)
    assert (t.get("api_fallback", {}).get("reason") == "backfill_cap") is capped
    assert t["quorum"]["met"] is False and ("reason" in t["quorum"]) is capped


def test_premium_over_budget_caps(floor):
    governed(floor.mp, {"claude": "anthropic", "codex": "openai", "gemini": "google"})
    t = transcript({"claude": AGREE, "codex": AGREE, "gemini": AGREE}, excluded_seats=[], scope="strategic",
                   premium_dropped={"opus": {"reason": "over_budget", "detail": "..."}})
    floor.d._apply_quorum_floor(t, MODELS)
    assert t["quorum"]["reason"] == "backfill_cap" and t["quorum"]["met"] is False


def test_missing_governed_merge_fails_closed(floor, monkeypatch):
    monkeypatch.setitem(sys.modules, "scripts.governed_merge", None)
    t = transcript({"claude": AGREE, "codex": LONG, "gemini": AGREE}, excluded_seats=["grok"])
    floor.d._apply_quorum_floor(t, MODELS)
    warnings = [r for r in floor.caplog.records if r.msg == "LED-1908: quorum floor application failed: %s"]
    assert len(warnings) == 1 and warnings[0].levelno == logging.WARNING
    assert isinstance(warnings[0].args[0], ImportError)
    assert "quorum" not in t and floor.alerts == []
    # What was written before the failure stays; the verdict never reads as authoritative.
    assert t["verdict_retries"] == {"codex": "recovered:agree"}
    assert t["final_verdict"] == PREFIX + ": UNANIMOUS AGREEMENT" and t["unanimous"] is False


@pytest.mark.parametrize("bad", [{"rounds": 5}, {"rounds": [5]}, {"rounds": [{"responses": ["x"]}]}])
def test_malformed_transcripts_are_logged_not_raised(floor, bad):
    floor.d._apply_quorum_floor(bad, MODELS)
    assert "quorum" not in bad and bad["final_verdict"] == PREFIX and bad["unanimous"] is False
    floor.d._apply_quorum_floor([1, 2], MODELS)
    assert any(r.msg.startswith("LED-1908: quorum floor") for r in floor.caplog.records)


def test_other_snapshot_errors_reach_the_guard(floor):
    governed(floor.mp, {"claude": "anthropic", "codex": "openai"})

    def snap():
        raise RuntimeError("lock broken")
    floor.mp.setattr(floor.d, "_backfill_spend_snapshot", snap)
    t = transcript({"claude": AGREE, "codex": AGREE}, excluded_seats=[], scope="operational")
    floor.d._apply_quorum_floor(t, MODELS)
    assert "quorum" not in t and t["final_verdict"] == PREFIX + ": UNANIMOUS AGREEMENT" and t["unanimous"] is False
    assert any(r.msg == "LED-1908: quorum floor application failed: %s" for r in floor.caplog.records)


def test_unconvertible_transcripts_are_still_marked(floor):
    deep = []
    for _ in range(3000):
        deep = [deep]
    t = {"rounds": deep, "final_verdict": "UNANIMOUS AGREEMENT", "unanimous": True}
    floor.d._apply_quorum_floor(t, MODELS)
    assert t["final_verdict"] == PREFIX + ": UNANIMOUS AGREEMENT" and t["unanimous"] is False and "quorum" not in t
    odd = {(1,): "x", "final_verdict": "MAX ROUNDS REACHED"}
    floor.d._apply_quorum_floor(odd, MODELS)
    assert odd["final_verdict"] == PREFIX + ": MAX ROUNDS REACHED" and odd["unanimous"] is False
    # A key JSON can write (an int) is an ordinary transcript to the floor, as in Python.
    keyed = {1: "x", "final_verdict": "MAX ROUNDS REACHED"}
    floor.d._apply_quorum_floor(keyed, MODELS)
    assert keyed["final_verdict"] == PREFIX + ": MAX ROUNDS REACHED" and "quorum" in keyed and keyed[1] == "x"
