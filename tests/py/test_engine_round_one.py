"""Round one and the tiered backfill: every seat at once, replies recorded as they arrive,
the seat-call wrapper's paid-call reservation, and held-back metered seats called tier by
tier only while the floor is short. The stages after round one are not built yet, so each
run ends there with its error; what round one did is read from the calls and the log."""
import logging
import threading

import pytest

from engine_standins import EngineStandIns, panel_seats


@pytest.fixture
def eng(deliberation, monkeypatch, home):
    e = EngineStandIns(deliberation, monkeypatch).install()
    e.registry = panel_seats()
    return e


def run(d, **kw):
    with pytest.raises(RuntimeError, match="not available in this build"):
        d.deliberate("Ship it?", **kw)


def bounded_calls(eng):
    return [(c[1][0], c[1][2], c[1][3], c[2]) for c in eng.called("_call_model_bounded")]


def test_the_round_one_prompt_and_system_prompt(deliberation, eng):
    run(deliberation, context="", mode="debate")
    calls = bounded_calls(eng)
    assert sorted(c[0] for c in calls) == ["claude", "codex", "grok", "openai"]
    assert {c[1] for c in calls} == {"Ship it?"}
    assert all(c[3] == {"allow_mcp": False} for c in calls)
    assert calls[0][2].startswith("You are participating in a structured multi-model deliberation")
    assert "Available tools: kestrow_diff, kestrow_drift_check, kestrow_gov_health" in calls[0][2]
    eng.calls.clear()
    run(deliberation, context="ctx")
    prompt = bounded_calls(eng)[0][1]
    assert prompt == "ctx\n\nQUESTION:\nShip it?\n\nGive your initial take in 2-4 sentences. Don't write an essay."
    assert bounded_calls(eng)[0][2].startswith("You are in a group chat with other AI models.")


def test_no_path_access_runs_get_no_tool_offer(deliberation, eng):
    run(deliberation, no_path_access=True)
    assert bounded_calls(eng)[0][2].endswith(
        "\nNo tools or filesystem access are available. Review only the supplied evidence.")


def test_all_seats_are_called_at_once_and_recorded_as_they_finish(deliberation, eng, caplog):
    barrier = threading.Barrier(4, timeout=10)
    finish_order = ["openai", "claude", "grok", "codex"]
    recorded = []
    turn = threading.Condition()

    class Recorded(logging.Handler):
        def emit(self, record):
            message = record.getMessage()
            if message.startswith("  "):
                with turn:
                    recorded.append(message.split(":")[0].strip())
                    turn.notify_all()

    def reply(prompt, system_prompt, **kw):
        barrier.wait()  # only passes when all four calls run at the same time
        return "answer. VERDICT: AGREE"

    def redact(reply_text, config, evidence):
        # The last step of a seat's call: each seat finishes once the one before it is recorded.
        mid = "claude" if config.get("cli_command") == "claude" else next(
            k for k, v in panel_seats().items() if v == {x: y for x, y in config.items() if x in v})
        k = finish_order.index(mid)
        with turn:
            assert turn.wait_for(lambda: len(recorded) >= k, timeout=10)
        return "" if mid == "grok" else reply_text
    eng.replies = {m: reply for m in finish_order}
    eng.mp.setattr(deliberation, "_redact_file_seat_response", redact)
    handler = Recorded()
    logging.getLogger("kestrow.deliberation").addHandler(handler)
    try:
        with caplog.at_level(logging.INFO, logger="kestrow.deliberation"):
            run(deliberation)
    finally:
        logging.getLogger("kestrow.deliberation").removeHandler(handler)
    assert recorded == finish_order
    grok_line = [r.getMessage() for r in caplog.records if r.getMessage().startswith("  grok")]
    assert grok_line[0].startswith("  grok: 0 chars, ")


def test_a_metered_seat_reserves_a_paid_call_when_seats_were_excluded(deliberation, eng, caplog):
    eng.reservations = False
    with caplog.at_level(logging.INFO, logger="kestrow.deliberation"):
        run(deliberation, exclude_seats=[])
    reserved = sorted(c[1][0][0] for c in eng.called("_reserve_backfill_calls"))
    assert reserved == ["grok", "openai"]
    assert sorted(c[0] for c in bounded_calls(eng)) == ["claude", "codex"]
    eng.calls.clear()
    eng.scope = "strategic"
    run(deliberation, exclude_seats=[])
    assert eng.called("_reserve_backfill_calls") == []


def test_a_seat_whose_staging_fails_is_not_called(deliberation, eng):
    def staged(prompt, block, evidence, config):
        if config.get("cli_command") == "claude":
            raise ValueError("referenced file changed since preparation")
        return prompt, None
    eng.mp.setattr(deliberation, "_seat_context_prompt_staged", staged)
    run(deliberation)
    assert "claude" not in [c[0] for c in bounded_calls(eng)]


def test_a_private_space_refusal_ends_the_run_after_the_other_seats(deliberation, eng):
    def staged(prompt, block, evidence, config):
        if config.get("cli_command") == "claude":
            raise deliberation._PrivateSpaceRefused("/private/x")
        return prompt, None
    eng.mp.setattr(deliberation, "_seat_context_prompt_staged", staged)
    with pytest.raises(deliberation._PrivateSpaceRefused):
        deliberation.deliberate("q")
    assert sorted(c[0] for c in bounded_calls(eng)) == ["codex", "grok", "openai"]


# --- the tiered backfill ------------------------------------------------------------------

def deferring(eng):
    eng.policy = {"consensus": {"operational_min_models": 2}}


def test_round_one_meeting_the_floor_skips_the_metered_seats(deliberation, eng, caplog):
    deferring(eng)
    with caplog.at_level(logging.INFO, logger="kestrow.deliberation"):
        run(deliberation)
    assert sorted(c[0] for c in bounded_calls(eng)) == ["claude", "codex"]
    assert ("Operational lazy-fallback: 2 successful CLI/chat-login response(s) across 2 vendor(s) clears the 3/2 "
            "floor \u2014 SKIPPING metered vendor(s) ['grok', 'openai'] (no API spend).") in [
        r.getMessage() for r in caplog.records]


def test_tiers_are_climbed_while_the_floor_is_short(deliberation, eng, caplog):
    deferring(eng)
    eng.registry["openai"]["fallback_tier"] = 2
    eng.replies = {"codex": "[error: codex timed out after 45s]"}
    with caplog.at_level(logging.INFO, logger="kestrow.deliberation"):
        run(deliberation)
    messages = [r.getMessage() for r in caplog.records if "lazy-fallback" in r.getMessage()]
    assert messages[1] == ("Operational lazy-fallback: only 1 successful CLI/chat-login response(s) < floor 2 "
                           "\u2014 backfilling with metered API vendor(s) ['grok', 'openai'].")
    assert messages[2] == ("Operational lazy-fallback: escalating to tier 1 vendor(s) ['grok'] (have 1 "
                           "respondent(s) / 1 vendor(s), need 3/2).")
    assert messages[3] == ("Operational lazy-fallback: floor met after tier [1] \u2014 NOT climbing to tier(s) [2] "
                           "(no further spend).")
    assert [c[0] for c in bounded_calls(eng)][-1] == "grok"
    assert "openai" not in [c[0] for c in bounded_calls(eng)]
    backfill_line = [r.getMessage() for r in caplog.records if "backfill)" in r.getMessage()]
    assert backfill_line[0].startswith("  grok (tier-1 backfill): ")
