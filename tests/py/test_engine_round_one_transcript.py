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


# --- the plan and set-up as the transcript shows them -------------------------------------------

def cli_and_api_seats():
    return {"claude": {"enabled": True, "format": "codex_cli", "backend": "cli", "cli_command": "claude"},
            "grok": {"enabled": True, "format": "openai", "backend": "api"}}


def test_the_worked_cost_estimate_and_dialogue_running_four_rounds(deliberation, eng):
    p = panel(eng, seats=cli_and_api_seats())
    t = deliberation.deliberate("Ship it?", mode="dialogue", max_rounds=3)
    assert t["cost_estimate"] == {
        "models": {"claude": {"backend": "cli", "cost": 0.0, "note": "Uses existing subscription"},
                   "grok": {"backend": "api", "cost_usd": 0.016, "rate_per_1k": 0.005}},
        "total_estimated_usd": 0.016, "estimated_calls": 8, "estimated_tokens": 6400}
    assert p.prompts["claude"]


def test_under_a_review_a_dialogue_of_three_stays_three(deliberation, eng):
    from engine_standins import make_review
    seats = cli_and_api_seats()
    panel(eng, seats=seats)
    review = make_review(seats)
    with deliberation._executor_review_context(review):
        deliberation.deliberate("Ship it?", mode="dialogue", max_rounds=3)
    transcript = review.finalized[0][0]
    assert transcript["cost_estimate"]["estimated_calls"] == 6


@pytest.mark.parametrize("context,expected", [
    ("", "## Live Tool Results (gathered automatically)\nGit: clean"),
    ("ctx", "ctx\n\n## Live Tool Results (gathered automatically)\nGit: clean"),
])
def test_live_context_joins_the_context(deliberation, eng, context, expected):
    panel(eng, seats=cli_and_api_seats())
    eng.mp.setattr(deliberation, "_gather_tool_context", lambda: "Git: clean")
    t = deliberation.deliberate("Ship it?", context, mode="debate", max_rounds=1)
    assert t["context"] == expected


@pytest.mark.parametrize("mode,lead", [("dialogue", "You are in a group chat"),
                                       ("Dialogue", "You are participating in a structured"),
                                       ("debate", "You are participating in a structured")])
def test_the_system_prompt_follows_the_round_style_exactly(deliberation, eng, mode, lead):
    p = panel(eng, seats=cli_and_api_seats())
    deliberation.deliberate("Ship it?", mode=mode, max_rounds=1)
    assert p.systems["claude"][0].startswith(lead)


def roles_module(eng, research):
    eng.module("ai.panel_roles", enabled=lambda policy, options, scope: True,
               load_registry=lambda: ({}, ["w1"]),
               assign=lambda seats, scope, policy, vendor, registry: ({"claude": ["research"]}, ["w2"]),
               research_cli=lambda cfg: cfg.get("backend") == "cli", brief=lambda roles, registry: "",
               research=research)


@pytest.mark.parametrize("research,record", [
    (lambda call: "Premise verified.", {"status": "completed", "cancelled": False, "text": "Premise verified."}),
    (lambda call: "   ", {"status": "failed", "cancelled": False, "reason": "ValueError"}),
    (lambda call: (_ for _ in ()).throw(TimeoutError("late")),
     {"status": "cancelled", "cancelled": True, "reason": "deadline_exceeded"}),
])
def test_the_research_record(deliberation, eng, research, record):
    panel(eng, seats=cli_and_api_seats())
    roles_module(eng, research)
    t = deliberation.deliberate("Ship it?", mode="debate", max_rounds=1)
    got = t["panel_roles"]["research"]
    assert {k: got[k] for k in record} == record
    assert (got["seat"], got["tools"]) == ("claude", "read_only")
    assert t["panel_roles"]["warnings"] == ["w1", "w2"]
    assert t["panel_roles"]["assignments"]["grok"] == ["independent"]


def test_context_only_research_when_no_seat_can_research(deliberation, eng):
    seats = {k: dict(v, backend="api") for k, v in cli_and_api_seats().items()}
    panel(eng, seats=seats)
    roles_module(eng, lambda call: pytest.fail("no research seat to call"))
    t = deliberation.deliberate("Ship it?", "ctx", mode="debate", max_rounds=1)
    got = t["panel_roles"]["research"]
    assert (got["seat"], got["status"], got["tools"], got["mode"]) == (None, "completed", "none", "context_only")
    assert got["text"].startswith("Context-only research: no enforceable read-only CLI available.")


def test_a_tier_of_excluded_seats_only_is_skipped_silently(deliberation, eng, caplog):
    import logging
    eng.policy = {"consensus": {"operational_min_models": 2}}
    seats = panel_seats()
    seats["grok"]["backend"] = "cli"  # a free seat, so exclusion keeps it in round one
    seats["openai"]["fallback_tier"] = 2
    panel(eng, seats=seats, codex=["[error: codex timed out after 45s]"], claude=["[error: down]"])
    with caplog.at_level(logging.WARNING, logger="kestrow.deliberation"):
        t = deliberation.deliberate("Ship it?", mode="debate", max_rounds=1, exclude_seats=["openai"])
    record = t.get("api_fallback", {})
    assert "openai" not in record.get("backfilled", []) and 2 not in record.get("tiers_used", [])
    assert not any("escalating to tier 2" in r.getMessage() for r in caplog.records)


def test_a_missed_media_control_voids_the_seat(deliberation, eng):
    class Pack:
        controls = True
        media_dir = "/tmp/m"
        image_files = []

        def __init__(self):
            self.evidence = {"files": 1}

        def cleanup(self):
            pass
    pack = Pack()
    seats = cli_and_api_seats()
    panel(eng, seats=seats)
    eng.mp.setattr(deliberation, "_seat_media",
                   lambda cfg: {"modalities": ["audio"]} if cfg.get("backend") == "cli" else {})
    eng.mp.setattr(deliberation, "_attach_media_to_seats", lambda s, p_, m: (s, {k: [] for k in s}))
    eng.module("ai.deliberation_media", prepare_media=lambda files, **k: pack, MediaRefused=RuntimeError,
               shared_block=lambda p_, routing: "## Media",
               evaluate_controls=lambda p_, reply: {"passed": False, "controls": ["tone-7"]})
    eng.module("ai.pii_redact", redact=lambda text: {"redacted": text[:10]})
    t = deliberation.deliberate("Ship it?", mode="debate", max_rounds=1, media_files=["a.mp3"])
    assert t["models_dropped"]["claude"] == "[error: media control missed \u2014 review void]"
    result = pack.evidence["controls"]["results"]["claude"]
    assert list(result) == ["passed", "void", "controls", "voided_response_excerpt"]
    assert result["void"] is True and result["controls"] == ["tone-7"]
    assert t["media_evidence"] is pack.evidence
