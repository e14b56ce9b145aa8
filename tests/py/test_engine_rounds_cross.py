"""Cross rounds: the dialogue and debate prompts, the order in which replies are recorded, the
single retry after a bracketed reply, staging and read failures, dropped seats, and tool
results living exactly one round."""
import json
import logging
import time

import pytest

from engine_standins import rounds_standins, scripted_panel, three_vendor_seats

AGREE = "VERDICT: AGREE"
DISAGREE = "VERDICT: DISAGREE \u2014 no"


@pytest.fixture
def eng(deliberation, monkeypatch, home):
    return rounds_standins(deliberation, monkeypatch, home)


def panel(eng, seats=None, **script):
    return scripted_panel(eng, DISAGREE, seats, **script)


def test_the_dialogue_prompt_byte_for_byte(deliberation, eng):
    seats = three_vendor_seats()
    del seats["gemini"]["name"]
    p = panel(eng, seats, claude=["c1", "[bracketed aside]", "c2"], codex=["x1", "x2"], gemini=["g1", "g2"])
    deliberation.deliberate("Is it safe?", "Some context", mode="dialogue", max_rounds=2, require_unanimous=True)
    # claude: round one, then the bracketed reply and its retry in round two.
    assert len(p.prompts["claude"]) == 3 and p.prompts["claude"][1] == p.prompts["claude"][2]
    head = "Topic: Is it safe?\n\n=== CONTEXT (unchanged from round 1) ===\nSome context\n\nConversation so far:\n"
    assert p.prompts["claude"][1] == (
        head + "\n[Claude]: c1\n\n[Codex]: x1\n\n[gemini]: g1\n"
        "\nYour turn (Claude). Respond in 2-4 sentences to the conversation above. If you agree with the emerging "
        "consensus, say VERDICT: AGREE. If not, push back specifically.")
    # gemini, last in round two, sees this round's turns and its own first turn; no name: its id.
    assert p.prompts["gemini"][1] == (
        head + "\n[Claude]: c1\n\n[Codex]: x1\n\n[gemini]: g1\n\n[Claude]: c2\n\n[Codex]: x2\n"
        "\nYour turn (gemini). Respond in 2-4 sentences to the conversation above. If you agree with the emerging "
        "consensus, say VERDICT: AGREE. If not, push back specifically.")


def test_a_dialogue_prompt_without_context_and_with_a_blank_turn(deliberation, eng):
    p = panel(eng, claude=["c1"], codex=["x1", "   "], gemini=["g1", "g2"])
    got = deliberation.deliberate("Q", mode="dialogue", max_rounds=3)  # raised to 4 rounds
    assert p.prompts["gemini"][1].startswith("Topic: Q\n\nConversation so far:\n")
    assert "\n[Codex]:    \n" in p.prompts["gemini"][1]      # a blank reply is a sentinel, not bracketed
    assert got["models_dropped"]["codex"] == "   " and "codex" not in [e["model"] for e in got["thread"]
                                                                      if e["round"] > 2]
    assert [r["round"] for r in got["rounds"]] == [1, 2, 3, 4]


def test_the_debate_prompt_shows_the_others_and_records_in_seat_order(deliberation, eng):
    def slow_reply(seconds, first):
        return lambda mid, prompt, n: first if n == 1 else (time.sleep(seconds) or DISAGREE)
    p = panel(eng, claude=slow_reply(0.3, "claude says"), codex=slow_reply(0.0, "[aside]"),
              gemini=slow_reply(0.15, "gemini says"))
    got = deliberation.deliberate("Q?", "ctx", mode="debate", max_rounds=2)
    assert p.prompts["claude"][1] == (
        "DELIBERATION ROUND 2\n\nOriginal question: Q?\n=== ORIGINAL CONTEXT (unchanged from round 1) ===\nctx\n\n"
        "\n=== GEMINI'S EXACT RESPONSE (Round 1) ===\ngemini says\n"
        "\nRespond to the other models' SPECIFIC arguments. Quote them directly if you disagree. End with VERDICT: "
        "AGREE / DISAGREE / AGREE WITH MODIFICATIONS.")
    assert "CLAUDE'S" in p.prompts["codex"][1] and "GEMINI'S" in p.prompts["codex"][1]
    round2 = got["rounds"][1]
    assert round2["type"] == "deliberation" and list(round2["responses"]) == ["claude", "codex", "gemini"]
    assert [e["model"] for e in got["thread"] if e["round"] == 2] == ["claude", "codex", "gemini"]
    assert [t["round"] for t in got["timing"]["claude"]] == [1, 2]
    assert got["timing"]["claude"][1]["ms"] >= 300 and got["timing"]["claude"][1]["chars"] == len(DISAGREE)


def test_a_debate_prompt_with_no_usable_other_reply(deliberation, eng):
    p = panel(eng, claude=["c", DISAGREE], codex=["[x]", DISAGREE], gemini=["[g]", DISAGREE])
    deliberation.deliberate("Q", mode="something else", max_rounds=2)
    assert p.prompts["claude"][1] == (
        "DELIBERATION ROUND 2\n\nOriginal question: Q\n\nRespond to the other models' SPECIFIC arguments. Quote "
        "them directly if you disagree. End with VERDICT: AGREE / DISAGREE / AGREE WITH MODIFICATIONS.")


def test_the_retry_after_a_bracketed_reply_and_none_under_a_review(deliberation, eng):
    p = panel(eng, claude=["c1", "[thinking]", "second try"])
    got = deliberation.deliberate("Q", mode="debate", max_rounds=2)
    assert len(p.prompts["claude"]) == 3 and got["rounds"][1]["responses"]["claude"] == "second try"
    assert got["timing"]["claude"][1]["ms"] >= 1000  # the pause is part of the seat's time


def test_staging_and_read_failures_give_elapsed_zero(deliberation, eng):
    seats = three_vendor_seats()
    seats["codex"]["format"] = "codex_cli"
    p = panel(eng, seats, codex=["x1", "I cannot read the file you gave me."])

    def staged(prompt, block, evidence, config):
        if config.get("name") == "Gemini" and prompt.startswith("DELIBERATION ROUND"):
            raise ValueError("referenced file unreadable")
        return prompt, None
    eng.mp.setattr(deliberation, "_seat_context_prompt_staged", staged)
    got = deliberation.deliberate("Q", mode="debate", max_rounds=2)
    r2 = got["rounds"][1]["responses"]
    assert r2["gemini"] == "[referenced file unavailable for read-only CLI seat]"
    assert r2["codex"] == "[referenced file read failed in CLI seat]"
    assert got["timing"]["gemini"][1]["ms"] == 0 and got["timing"]["codex"][1]["ms"] == 0
    assert len(p.prompts["codex"]) == 2  # no retry after a read failure
    assert got["models_dropped"] == {"codex": r2["codex"], "gemini": r2["gemini"]}


def test_a_stage_folder_is_removed_after_the_call_and_a_private_refusal_passes(deliberation, eng):
    panel(eng)
    removed = []
    eng.mp.setattr(deliberation, "_seat_context_prompt_staged", lambda prompt, b, e, c: (prompt, "/tmp/stage-x"))
    eng.mp.setattr(deliberation, "_cleanup_panel_stage", lambda d: removed.append(d))
    deliberation.deliberate("Q", mode="debate", max_rounds=2)
    assert len(removed) == 6

    def refuse(prompt, b, e, c):
        if prompt.startswith("DELIBERATION ROUND"):
            raise RuntimeError("private space refused")  # neither a value nor an OS error
        return prompt, None
    eng.mp.setattr(deliberation, "_seat_context_prompt_staged", refuse)
    with pytest.raises(RuntimeError, match="private space refused"):
        deliberation.deliberate("Q", mode="debate", max_rounds=2)


def test_the_drop_warning_and_a_round_with_no_seats_left(deliberation, eng, caplog):
    panel(eng, claude=["c1", "[claude timed out after 45s]"], codex=["x1", "[codex error: boom]"],
          gemini=["g1", "[gemini error: " + "z" * 200 + "]"])
    with caplog.at_level(logging.WARNING, logger="kestrow.deliberation"):
        got = deliberation.deliberate("Q", mode="debate", max_rounds=3)
    drops = [r.getMessage() for r in caplog.records if "dropped (error sentinel)" in r.getMessage()]
    assert drops[0] == ("Deliberation round 2: claude dropped (error sentinel), excluding from consensus "
                        "denominator: [claude timed out after 45s]")
    assert drops[2].endswith(": " + ("[gemini error: " + "z" * 200)[:120])
    assert got["rounds"][2] == {"round": 3, "type": "deliberation", "responses": {}}
    assert got["final_verdict"] == "MAX ROUNDS REACHED" and got["confidence"] == "reduced"
    assert not any(k.endswith("_final") for k in got)


def test_tool_results_live_exactly_one_round(deliberation, eng):
    p = panel(eng)
    r2 = {"codex": [{"tool": "kestrow_scan", "args": {}, "outcome": "ok"}]}
    p.tool_results = {2: r2}
    got = deliberation.deliberate("Q", mode="debate", max_rounds=4)
    block = "\n\n## Tool Results from Previous Round\n" + json.dumps(r2, sort_keys=True)
    assert not p.prompts["claude"][1].endswith(block)
    assert p.prompts["claude"][2].endswith(block)
    assert not p.prompts["claude"][3].endswith(block)
    assert got["rounds"][1]["tool_results"] == r2 and "tool_results" not in got["rounds"][2]
    assert got["tool_calls"] == [{"round": 2, "results": r2}]


def test_the_seat_call_gets_the_role_system_and_allow_mcp(deliberation, eng):
    seen = []
    p = panel(eng)
    original = p.reply
    eng.mp.setattr(deliberation, "_call_model_bounded",
                   lambda mid, cfg, prompt, system="", **kw: seen.append((mid, kw)) or original(mid, cfg, prompt, system))
    deliberation.deliberate("Q", mode="debate", max_rounds=2, allow_mcp=True)
    assert ("claude", {"allow_mcp": True}) in seen and p.systems["claude"][1].startswith("You are participating")
