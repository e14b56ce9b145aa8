"""Closing round one: the no-answer road, models used and the thread in seat order, the solos
lock, round one's tool requests and the one-round unanimity stop."""
import json
import logging
import os

import pytest

from engine_standins import (bound, make_review, rounds_standins, scripted_panel,
                             three_vendor_seats)

AGREE = "Looks right to me.\nVERDICT: AGREE"
DISAGREE = "No.\nVERDICT: DISAGREE \u2014 wrong premise"
FAILED = "[claude timed out after 45s]"


@pytest.fixture
def eng(deliberation, monkeypatch, home):
    return rounds_standins(deliberation, monkeypatch, home)


def panel(eng, **script):
    return scripted_panel(eng, AGREE, **script)


# --- no answer ----------------------------------------------------------------------------------

def test_no_answer_writes_its_own_file_without_saved_to(deliberation, eng, home):
    p = panel(eng, claude=[FAILED], codex=["[codex error: quota]"], gemini=[""])
    got = deliberation.deliberate("q", max_rounds=1)
    assert got["final_verdict"] == "NO SUCCESSFUL MODELS" and got["quorum"] == {"met": True}
    assert got["rounds"] == [] and got["thread"] == [] and got["models_used"] == []
    assert "solos_locked_path" not in got and "tool_calls" not in got and "completed_at" in got
    folder = home / ".kestrow" / "deliberations"
    assert os.path.dirname(got["saved_to"]) == str(folder)
    assert os.path.basename(got["saved_to"]).startswith("deliberation_")
    with open(got["saved_to"], encoding="utf-8") as f:
        text = f.read()
    on_disk = json.loads(text)
    assert "saved_to" not in on_disk and on_disk == {k: v for k, v in got.items() if k != "saved_to"}
    assert text == json.dumps(on_disk, indent=2)
    assert not eng.called("_str200_lock_solos") and not eng.called("_process_tool_requests_for_round")
    assert not eng.called("_finalize_deliberation_for_tier") and not p.saved


def test_no_answer_never_replaces_a_transcript_at_the_engine_s_name(deliberation, eng, home, monkeypatch):
    panel(eng, claude=[FAILED], codex=[FAILED], gemini=[FAILED])
    first = deliberation.deliberate("q", max_rounds=1)
    second = deliberation.deliberate("q", max_rounds=1)
    assert first["saved_to"] != second["saved_to"]
    assert os.path.exists(first["saved_to"]) and os.path.exists(second["saved_to"])


def test_no_answer_under_no_path_access_never_replaces_the_engine_s_path(deliberation, eng, home):
    panel(eng, claude=[FAILED], codex=[FAILED], gemini=[FAILED])
    got = [deliberation.deliberate("q", max_rounds=1, no_path_access=True) for _ in range(2)]
    folder = str(home / ".kestrow" / "assistant" / "deliberations")
    paths = [g["saved_to"] for g in got]
    assert all(os.path.dirname(p) == folder and os.path.exists(p) for p in paths) and paths[0] != paths[1]


def test_a_saving_step_at_the_engine_s_path_is_told_so(deliberation, eng):
    p = panel(eng)
    deliberation.deliberate("q", max_rounds=1, no_path_access=True)
    deliberation.deliberate("q", max_rounds=1, save_path="/tmp/mine.json")
    assert p.saved[0][1:] == (False, {"engine_named_path": True}) and p.saved[1] == ("/tmp/mine.json", False)


def test_no_answer_at_the_caller_s_path_replaces_the_file(deliberation, eng, tmp_path):
    panel(eng, claude=[FAILED], codex=[FAILED], gemini=[FAILED])
    target = tmp_path / "deep" / "er" / "t.json"
    target.parent.mkdir(parents=True)
    target.write_text("old")
    got = deliberation.deliberate("q\u00e9", max_rounds=1, save_path=str(target))
    assert got["saved_to"] == str(target)
    text = target.read_text()
    assert "\\u00e9" in text and json.loads(text)["question"] == "q\u00e9"


def test_no_answer_under_a_review_goes_to_its_finalize(deliberation, eng):
    panel(eng, claude=[FAILED], codex=[FAILED], gemini=[FAILED])
    review = make_review(three_vendor_seats())
    with bound(deliberation, review):
        got = deliberation.deliberate("q", max_rounds=1)
    assert got == {"review": "done"}
    transcript, path = review.finalized[0]
    assert transcript["quorum"] == {"met": True} and "saved_to" not in transcript
    assert transcript["final_verdict"] == "NO SUCCESSFUL MODELS"


def test_under_a_review_no_lock_no_tools_but_the_snapshot(deliberation, eng):
    p = panel(eng)
    p.tool_results = {1: {"claude": [{"tool": "kestrow_diff", "args": {}, "outcome": "ok"}]}}
    review = make_review(three_vendor_seats())
    with bound(deliberation, review):
        got = deliberation.deliberate("q", max_rounds=1)
    assert got == {"review": "done"}
    transcript = review.finalized[0][0]
    assert "solos_locked_path" not in transcript and "tool_calls" not in transcript
    assert not eng.called("_str200_lock_solos") and not eng.called("_process_tool_requests_for_round")
    assert not eng.called("_log_premium_spend_from_timing")
    assert eng.called("_format_tool_results_for_context")[0][1] == ({},)
    assert eng.called("_str200_attribute_claims")[0][2]["round1_responses"] == transcript["rounds"][0]["responses"]


def test_under_no_path_access_no_tool_request_runs_in_any_round(deliberation, eng):
    p = panel(eng, claude=["c1 [TOOL: kestrow_diff]\nVERDICT: DISAGREE", "c2 [TOOL: kestrow_diff]\nVERDICT: DISAGREE"])
    result = [{"tool": "kestrow_diff", "args": {}, "outcome": "ok"}]
    p.tool_results = {1: {"claude": result}, 2: {"claude": result}}
    got = deliberation.deliberate("q", max_rounds=3, mode="debate", no_path_access=True)
    assert len(got["rounds"]) == 3 and "tool_calls" not in got
    assert all("tool_results" not in r for r in got["rounds"])
    assert not eng.called("_process_tool_requests_for_round")
    assert [c[1] for c in eng.called("_format_tool_results_for_context")] == [({},)] * 3
    assert not any("## Tool Results" in prompt for prompts in p.prompts.values() for prompt in prompts)


# --- round one recorded -------------------------------------------------------------------------

def test_models_used_and_thread_follow_the_seat_list(deliberation, eng):
    import time

    def slow(seconds):
        return lambda mid, prompt, n: time.sleep(seconds) or AGREE
    p = panel(eng, claude=slow(0.3), codex=[FAILED], gemini=slow(0.15))
    got = deliberation.deliberate("q", max_rounds=1, require_unanimous=False)
    assert got["models_used"] == ["claude", "gemini"]
    assert [(e["model"], e["round"]) for e in got["thread"]] == [("claude", 1), ("gemini", 1)]
    assert got["rounds"][0]["type"] == "independent"
    assert list(got["rounds"][0]["responses"]) == ["codex", "gemini", "claude"]  # completion order
    lock = eng.called("_str200_lock_solos")[0][2]
    assert lock["round1_responses"]["codex"] == FAILED and lock["question"] == "q"
    assert lock["deliberation_id"] == got["deliberation_id"] and lock["started_at"] == got["started_at"]
    assert got["solos_locked_path"] == p.lock_path


def test_a_lock_that_gives_none_leaves_no_path(deliberation, eng):
    p = panel(eng)
    p.lock_path = None
    got = deliberation.deliberate("q", max_rounds=1)
    assert "solos_locked_path" not in got


def test_round_one_tool_results_reach_round_one_and_the_next_prompts(deliberation, eng):
    p = panel(eng)
    p.tool_results = {1: {"claude": [{"tool": "kestrow_diff", "args": {}, "outcome": "ok"}]}}
    got = deliberation.deliberate("q", max_rounds=2, mode="debate")
    assert got["rounds"][0]["tool_results"] == p.tool_results[1]
    assert got["tool_calls"] == [{"round": 1, "results": p.tool_results[1]}]
    assert all(prompts[1].endswith("\n\n## Tool Results from Previous Round\n" +
                                   json.dumps(p.tool_results[1], sort_keys=True)) for prompts in p.prompts.values())
    assert eng.called("_process_tool_requests_for_round")[0][1][0]["claude"] == AGREE


# --- the one-round unanimity gate ----------------------------------------------------------------

def test_a_unanimous_one_round_run_stops_with_its_keys_in_order(deliberation, eng):
    p = panel(eng, codex=["Fine, with one change.\nVERDICT: AGREE WITH MODIFICATIONS \u2014 add tests"],
              gemini=[FAILED])
    p.attribution = {"total_claims": 4, "emergent_count": 0, "emergent_ratio": 0.0}
    got = deliberation.deliberate("q", max_rounds=1)
    assert got["unanimous"] is True and got["final_verdict"] == "UNANIMOUS AGREEMENT"
    assert got["agreed_at_round"] == 1 and got["agreed_independently"] is True
    keys = list(got)
    assert keys[keys.index("schema_version") + 1:] == [
        "solos_locked_path", "agreed_at_round", "agreed_independently", "completed_at", "attribution", "note",
        "quorum", "saved_to"]
    assert keys.index("unanimous") < keys.index("final_verdict") < keys.index("schema_version")
    assert got["note"] == ("0 of 4 final-output claims were emergent (0% \u2014 claims that appeared in zero "
                           "individual round-1 responses)")
    assert p.saved == [(None, False)] and "cost_actual" not in got
    attribution_call = eng.called("_str200_attribute_claims")[0][2]
    assert attribution_call["final_responses"] == attribution_call["round1_responses"]
    assert set(attribution_call["round1_responses"]) == {"claude", "codex", "gemini"}


@pytest.mark.parametrize("case", ["three_rounds", "one_disagrees", "not_required", "tool_results"])
def test_the_four_conditions_of_the_unanimity_gate(deliberation, eng, case):
    p = panel(eng, codex=[DISAGREE] if case == "one_disagrees" else [AGREE])
    if case == "tool_results":
        p.tool_results = {1: {"codex": [{"tool": "kestrow_lint", "args": {}, "outcome": "ok"}]}}
    got = deliberation.deliberate("q", max_rounds=3 if case == "three_rounds" else 1, mode="debate",
                                  require_unanimous=case != "not_required")
    assert "agreed_independently" not in got
    if case == "three_rounds":
        assert got["agreed_at_round"] == 2 and len(got["rounds"]) == 2
    else:
        assert len(got["rounds"]) == 1 and p.saved == [(None, True)]
        # No cross round under a one-round limit: the round-limit closing decides.
        assert got["final_verdict"] == "MAX ROUNDS REACHED" and got["unanimous"] is False


def test_an_attribution_failure_is_logged_and_the_run_goes_on(deliberation, eng, caplog, monkeypatch):
    panel(eng)
    monkeypatch.setattr(deliberation, "_str200_attribute_claims", lambda **k: 1 / 0)
    with caplog.at_level(logging.WARNING, logger="kestrow.deliberation"):
        got = deliberation.deliberate("q", max_rounds=1)
    assert got["final_verdict"] == "UNANIMOUS AGREEMENT" and "attribution" not in got
    assert "STR-200 attribution (round-1-unanimous) failed: division by zero" in caplog.text
