"""Whole deliberations from question to saved transcript with stand-in seats of three vendors
and the module's own verdict, stance and quorum operations; deadlines, concurrent host
threads, interpreter exit and the main job."""
import json
import os
import queue
import re
import threading
import time

import pytest

from conftest import ROOT, run_python
from engine_standins import PanelRounds, rounds_standins, three_vendor_seats

REAL = ("_apply_quorum_floor", "_round_vote", "_extract_stance_relaxed", "_str200_lock_solos",
        "_str200_attribute_claims", "_finalize_deliberation_for_tier")


@pytest.fixture
def real_ops(deliberation):
    return {name: getattr(deliberation, name) for name in REAL}


@pytest.fixture
def eng(deliberation, monkeypatch, home, real_ops):
    e = rounds_standins(deliberation, monkeypatch, home)
    e.real_ops = real_ops
    return e


def with_real_quorum(eng, p):
    """The stand-ins, then the module's own verdict, quorum, solos, attribution and saving
    operations back in place."""
    p.install()
    for name, fn in eng.real_ops.items():
        eng.mp.setattr(eng.d, name, fn)
    return p


def agree_from(round_no):
    def reply(mid, prompt, n):
        if n < round_no:
            return mid + " is not convinced yet, round %d.\nVERDICT: DISAGREE \u2014 not yet" % n
        return mid + " agrees now.\nVERDICT: AGREE"
    return reply


@pytest.mark.parametrize("mode,rounds", [("dialogue", 4), ("debate", 3)])
def test_three_vendors_reach_their_verdict_and_the_file_is_indented_json(deliberation, eng, mode, rounds):
    seats = three_vendor_seats()
    p = with_real_quorum(eng, PanelRounds(eng, seats, {"claude": agree_from(1), "codex": agree_from(rounds),
                                                        "gemini": agree_from(2)}))
    got = deliberation.deliberate("Ship it?", mode=mode, max_rounds=rounds)
    assert got["final_verdict"] == "UNANIMOUS AGREEMENT" and got["agreed_at_round"] == rounds
    assert [r["round"] for r in got["rounds"]] == list(range(1, rounds + 1))
    assert got["quorum"]["met"] is True and got["quorum"]["respondents"] == 3
    assert set(got["quorum"]["respondent_vendors"]) == {"anthropic", "openai", "google"}
    with open(got["saved_to"], encoding="utf-8") as f:
        text = f.read()
    assert text == json.dumps(json.loads(text), indent=2)
    assert json.loads(text)["cost_actual"]["total_calls"] == 3 * rounds
    assert all(len(prompts) == rounds for prompts in p.prompts.values())


def test_a_split_at_the_round_limit(deliberation, eng):
    with_real_quorum(eng, PanelRounds(eng, three_vendor_seats(), {"claude": agree_from(1), "codex": agree_from(9),
                                                                  "gemini": agree_from(1)}))
    got = deliberation.deliberate("Ship it?", mode="debate", max_rounds=2)
    assert got["final_verdict"].endswith("MAX ROUNDS REACHED")
    assert (got["claude_final"], got["codex_final"]) == ("agree", "disagree")


def bounded(deadline, reply):
    """A seat call under a deadline as the module's bounded call makes it: the call runs on a
    daemon thread that is abandoned when the deadline passes."""
    def call(mid, cfg, prompt, system="", **kw):
        box = queue.Queue(1)
        threading.Thread(target=lambda: box.put(reply(mid, prompt)), daemon=True).start()
        try:
            return box.get(timeout=deadline)
        except queue.Empty:
            return "[%s timed out after %ss]" % (cfg.get("name", mid), deadline)
    return call


def test_a_hung_seat_is_cut_at_its_deadline(deliberation, eng):
    PanelRounds(eng, three_vendor_seats(), {}).install()
    eng.mp.setattr(deliberation, "_call_model_bounded", bounded(
        0.5, lambda mid, prompt: time.sleep(30) if mid == "codex" else "VERDICT: AGREE"))
    started = time.monotonic()
    got = deliberation.deliberate("q", mode="debate", max_rounds=3)
    elapsed = time.monotonic() - started
    assert elapsed < 0.5 + 0.1, elapsed
    assert got["models_dropped"]["codex"] == "[Codex timed out after 0.5s]"
    assert got["final_verdict"] == "UNANIMOUS AGREEMENT" and got["models_used"] == ["claude", "gemini"]


def test_eight_host_threads_deliberate_at_once(deliberation, eng):
    PanelRounds(eng, three_vendor_seats(), {}).install()
    eng.mp.setattr(deliberation, "_call_model_bounded",
                   lambda mid, cfg, prompt, system="", **kw: (time.sleep(0.05), "%s on %s\nVERDICT: AGREE" % (
                       mid, re.search(r"question \d+", prompt).group(0)))[1])
    results, errors = {}, []

    def one(i):
        try:
            results[i] = deliberation.deliberate("question %d" % i, mode="debate", max_rounds=2,
                                                 require_unanimous=False)
        except Exception as e:  # pragma: no cover - shown by the assertion
            errors.append(e)
    threads = [threading.Thread(target=one, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    assert not errors and len(results) == 8
    assert len({r["deliberation_id"] for r in results.values()}) == 8
    for i, r in results.items():
        assert r["question"] == "question %d" % i and r["final_verdict"] == "DEGRADED QUORUM AGREEMENT"
        assert all(("question %d" % i) in e["text"] for e in r["thread"])


def test_interpreter_exit_with_abandoned_seat_threads(host_root, tmp_path):
    code = f"""
        import sys, threading, time, queue
        sys.path.insert(0, {str(ROOT)!r})
        import ai.deliberation as d
        seats = {{k: dict(v) for k, v in {three_vendor_seats()!r}.items()}}
        d.get_models_config = lambda *a, **k: seats
        def call(mid, cfg, prompt, system="", **kw):
            box = queue.Queue(1)
            def work():
                time.sleep(0.3 if mid == "codex" else 0)
                box.put("VERDICT: AGREE")
                time.sleep(5)
                d._round_vote("late")   # the module after the interpreter began to close
            threading.Thread(target=work, daemon=True).start()
            try:
                return box.get(timeout=0.1)
            except queue.Empty:
                return "[codex timed out after 0.1s]"
        d._call_model_bounded = call
        r = d.deliberate("q", mode="debate", max_rounds=2)
        print(r["final_verdict"], r["models_used"])
    """
    done = run_python(host_root, code, env={"HOME": str(tmp_path)}, timeout=60)
    assert done.returncode == 0, done.stderr
    assert "UNANIMOUS AGREEMENT ['claude', 'gemini']" in done.stdout


def test_the_main_job_runs_the_demo_panel(host_root, tmp_path):
    env = {"HOME": str(tmp_path), "KD_DEMO_PANEL": "1"}
    done = run_python(host_root, "import runpy, sys; sys.argv = ['main.py', 'Is the demo alive?'];"
                                 f"runpy.run_path({str(ROOT / 'scripts' / 'main.py')!r}, run_name='__main__')",
                      env=env, timeout=120, cwd=str(tmp_path))
    assert done.returncode == 0, done.stderr
    out = done.stdout
    assert "Question: Is the demo alive?" in out and out.count("  <- ") == 6
    assert "Round 2 (deliberation) votes: claude=agree, codex=agree, gemini=agree" in out
    assert "Verdict: UNANIMOUS AGREEMENT" in out and "Quorum: met" in out
    saved = out.split("Transcript saved to: ")[1].strip()
    assert saved.startswith(str(tmp_path)) and os.path.exists(saved)


def test_no_path_access_runs_in_one_second_get_their_own_files(deliberation, eng, home):
    with_real_quorum(eng, PanelRounds(eng, three_vendor_seats(), {k: agree_from(1) for k in three_vendor_seats()}))
    got = [deliberation.deliberate("Ship it?", mode="debate", max_rounds=2, no_path_access=True) for _ in range(2)]
    paths = [g["saved_to"] for g in got]
    assert paths[0] != paths[1] and all(os.path.exists(p) for p in paths)
    assert all(os.path.dirname(p) == str(home / ".kestrow" / "assistant" / "deliberations") for p in paths)
