"""Round one and the backfill as the finished transcript records them: timings, replies in
completion order, dropped seats, the api_fallback record, the cost estimate and the one
list that `models` and `models_requested` are until a backfill splits them."""
import threading

import pytest

from engine_standins import PanelRounds, panel_seats, rounds_standins


@pytest.fixture
def real_bounded(deliberation):
    return deliberation._call_model_bounded


@pytest.fixture
def eng(deliberation, real_bounded, monkeypatch, home):
    return rounds_standins(deliberation, monkeypatch, home)


AGREE = "I agree with shipping it.\nVERDICT: AGREE"


def panel(eng, seats=None, **script):
    seats = seats or panel_seats()
    return PanelRounds(eng, seats, {k: script.get(k, [AGREE]) for k in seats}).install()


def test_round_one_calls_every_seat_at_once_and_times_each_call_once(deliberation, eng):
    order = ["openai", "claude", "grok", "codex"]
    started = threading.Barrier(4, timeout=10)
    gate = threading.Condition()
    finished = []

    def seat(mid, prompt, n):
        if n == 1:
            started.wait()
            with gate:
                gate.wait_for(lambda: order[len(finished)] == mid, timeout=10)
                finished.append(mid)
                gate.notify_all()
        return "" if mid == "grok" else AGREE
    p = panel(eng, **{k: seat for k in panel_seats()})
    t = deliberation.deliberate("Ship it?", mode="debate", max_rounds=1)
    r1 = t["rounds"][0]
    assert (r1["round"], r1["type"]) == (1, "independent")
    assert set(r1["responses"]) == {"openai", "claude", "grok", "codex"}
    assert {k: len(v) for k, v in t["timing"].items()} == {"openai": 1, "claude": 1, "grok": 1, "codex": 1}
    assert all(v[0]["round"] == 1 and isinstance(v[0]["ms"], int) for v in t["timing"].values())
    assert t["timing"]["grok"][0]["chars"] == 0 and t["models_dropped"] == {"grok": ""}
    assert t["models_used"] == ["claude", "codex", "openai"]  # seat order
    assert all(len(v) == 1 for v in p.prompts.values())


def test_models_and_models_requested_are_one_list_without_a_backfill(deliberation, eng):
    panel(eng)
    t = deliberation.deliberate("Ship it?", mode="debate", max_rounds=1)
    assert t["models"] is t["models_requested"]
    assert t["cost_estimate"] == {
        "models": {"claude": {"backend": "cli", "cost": 0.0, "note": "Uses existing subscription"},
                   "codex": {"backend": "cli", "cost": 0.0, "note": "Uses existing subscription"},
                   "grok": {"backend": "api", "cost_usd": 0.01, "rate_per_1k": 0.005},
                   "openai": {"backend": "api", "cost_usd": 0.01, "rate_per_1k": 0.005}},
        "total_estimated_usd": 0.02, "estimated_calls": 4, "estimated_tokens": 8000}


def test_a_refused_paid_call_is_a_sentinel_without_a_call(deliberation, eng):
    p = panel(eng)
    eng.mp.setattr(deliberation, "_reserve_backfill_calls", lambda seats: False)
    t = deliberation.deliberate("Ship it?", mode="debate", max_rounds=1, exclude_seats=[])
    assert t["models_dropped"]["grok"] == "[grok unavailable: backfill_cap]"
    assert p.prompts["grok"] == [] and p.prompts["openai"] == []
    assert t["api_fallback"]["reason"] == "backfill_cap"
    assert t["seat_flags"]["grok"] == {"excluded": False, "skipped_excluded": False}


def test_the_skip_record_when_round_one_meets_the_floor(deliberation, eng):
    eng.policy = {"consensus": {"operational_min_models": 2}}
    panel(eng)
    t = deliberation.deliberate("Ship it?", mode="debate", max_rounds=1)
    assert t["api_fallback"] == {"invoked": False, "reason": "cli_quorum_met", "floor": 2, "cli_successes": 2,
                                 "cli_vendors": ["anthropic", "openai"], "deferred": ["grok", "openai"]}
    assert t["models"] == ["claude", "codex"] and t["models"] is t["models_requested"]


def test_a_backfill_tier_splits_the_lists_and_writes_its_record(deliberation, eng):
    eng.policy = {"consensus": {"operational_min_models": 2}}
    seats = panel_seats()
    seats["openai"]["fallback_tier"] = 2
    panel(eng, seats=seats, codex=["[error: codex timed out after 45s]"])
    t = deliberation.deliberate("Ship it?", mode="debate", max_rounds=1)
    assert t["api_fallback"] == {"invoked": True, "reason": "cli_quorum_short", "floor": 2, "cli_successes": 1,
                                 "backfilled": ["grok"], "tiers_used": [1], "tiers_available": [1, 2],
                                 "stopped_before_higher_tiers": True}
    assert t["models"] == ["claude", "codex", "grok"] == t["models_requested"]
    assert t["models"] is not t["models_requested"]
    assert "grok" in t["rounds"][0]["responses"] and "openai" not in t["rounds"][0]["responses"]


def test_a_single_tier_meeting_the_floor_did_not_stop_before_higher_tiers(deliberation, eng):
    eng.policy = {"consensus": {"operational_min_models": 2}}
    panel(eng, codex=["[error: codex timed out after 45s]"])
    t = deliberation.deliberate("Ship it?", mode="debate", max_rounds=1)
    record = t["api_fallback"]
    assert (record["tiers_used"], record["stopped_before_higher_tiers"], record["reason"]) == ([1], False,
                                                                                              "cli_quorum_short")
    assert record["backfilled"] == ["grok", "openai"]


def test_a_review_hook_error_reaches_the_caller_after_the_other_seats(deliberation, real_bounded, eng):
    from engine_standins import make_review

    class Broken:
        def call(self, model_id, prompt, system_prompt):
            raise ConnectionError("review transport down")
    seats = panel_seats()
    seats["claude"]["_executor_review"] = Broken()
    panel(eng, seats=seats)
    asked = []
    eng.mp.setattr(deliberation, "_call_model_bounded", real_bounded)
    eng.mp.setattr(deliberation, "_call_model",
                   lambda mid, cfg, prompt, system_prompt="", **kw: asked.append(mid) or AGREE)
    with deliberation._executor_review_context(make_review(seats)):
        with pytest.raises(ConnectionError, match="review transport down"):
            deliberation.deliberate("Ship it?", mode="debate", max_rounds=1)
    assert sorted(asked) == ["codex", "grok", "openai"]
