"""_call_model_bounded: the executor-review hook on the caller's thread, the daemon worker
thread, the per-model deadline re-read at each call, and worker failures as text."""
import collections
import threading
import time

import pytest

from seat_call_support import seat_env  # noqa: F401  (fixture)


@pytest.fixture
def model(deliberation, monkeypatch, seat_env):
    """Replaces _call_model with a function of the test; records what it received."""
    seen = []

    def install(fn):
        def recorder(model_id, config, prompt, system_prompt, **kwargs):
            seen.append({"args": (model_id, prompt, system_prompt), "kwargs": kwargs,
                         "thread": threading.current_thread()})
            return fn(**kwargs)
        monkeypatch.setattr(deliberation, "_call_model", recorder)
        return seen
    return install


class Hook:
    def __init__(self, answer, delay=0.0):
        self.answer, self.delay, self.calls = answer, delay, []

    def call(self, model_id, prompt, system_prompt):
        self.calls.append((model_id, prompt, system_prompt, threading.current_thread()))
        time.sleep(self.delay)
        return self.answer


class Answer(str):
    pass


class Record(dict):
    pass


def test_review_hook_answers_on_the_callers_thread_unchanged(deliberation, model, monkeypatch):
    seen = model(lambda **k: "never")
    monkeypatch.setenv("KESTROW_DELIBERATE_MODEL_TIMEOUT", "1")
    answer = Answer("VERDICT: AGREE")
    hook = Hook(answer, delay=1.3)
    before = threading.active_count()
    got = deliberation._call_model_bounded("grok", {"_executor_review": hook}, "P", "S", allow_mcp=True)
    assert got is answer
    assert hook.calls == [("grok", "P", "S", threading.current_thread())]
    assert seen == [] and threading.active_count() == before


@pytest.mark.parametrize("answer", [collections.OrderedDict(a=1), Record(b=[1]), {"not": "text"}, ["x"], None, 7])
def test_review_hook_objects_come_back_as_themselves(deliberation, model, answer):
    model(lambda **k: "never")
    assert deliberation._call_model_bounded("grok", {"_executor_review": Hook(answer)}, "P") is answer


def test_a_null_hook_counts_as_absent(deliberation, model):
    seen = model(lambda **k: "from the model")
    assert deliberation._call_model_bounded("grok", {"_executor_review": None}, "P") == "from the model"
    assert seen[0]["args"] == ("grok", "P", "") and seen[0]["kwargs"] == {}


def test_worker_is_a_named_daemon_thread_and_kwargs_pass_unchanged(deliberation, model):
    seen = model(lambda **k: "ok")
    assert deliberation._call_model_bounded("grok", {}, "P", "S", allow_mcp=True, max_tokens=200) == "ok"
    worker = seen[0]["thread"]
    assert worker.name == "deliberation-grok" and worker.daemon and worker is not threading.current_thread()
    assert seen[0]["kwargs"] == {"allow_mcp": True, "max_tokens": 200}


def test_deadline_cuts_the_wait_and_the_thread_lives_on(deliberation, model, monkeypatch):
    release = threading.Event()
    model(lambda **k: (release.wait(10), "late answer")[1])
    monkeypatch.setenv("KESTROW_DELIBERATE_MODEL_TIMEOUT", "1")
    start = time.monotonic()
    reply = deliberation._call_model_bounded("grok", {"name": "Grok"}, "P")
    waited = time.monotonic() - start
    assert reply == "[Grok timed out after 1s]"
    assert 0.95 <= waited < 1.1
    alive = [t for t in threading.enumerate() if t.name == "deliberation-grok"]
    assert alive and all(t.daemon for t in alive)
    # The setting is read again at the next call.
    monkeypatch.setenv("KESTROW_DELIBERATE_MODEL_TIMEOUT", "2 ")
    monkeypatch.setattr(deliberation, "_call_model", lambda *a, **k: (time.sleep(2.5), "x")[1])
    assert deliberation._call_model_bounded("gemini", {}, "P") == "[gemini timed out after 2s]"
    release.set()
    for t in alive:
        t.join(5)
    assert not any(t.is_alive() for t in alive)


def test_deadline_defaults_to_45_seconds_in_the_text(deliberation, model, monkeypatch):
    model(lambda **k: (time.sleep(1.5), "late")[1])
    calls = []

    def resolve():
        calls.append(threading.current_thread())
        return 1
    monkeypatch.setattr(deliberation, "_resolve_deliberate_model_timeout", resolve)
    assert deliberation._call_model_bounded("grok", {}, "P") == "[grok timed out after 1s]"
    assert calls == [threading.current_thread()]
    monkeypatch.undo()
    assert deliberation._resolve_deliberate_model_timeout() == 45


def test_the_caller_waits_without_holding_the_interpreter(deliberation, model):
    model(lambda **k: (time.sleep(0.5), "done")[1])
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.01)
    t = threading.Thread(target=ticker)
    t.start()
    assert deliberation._call_model_bounded("grok", {}, "P") == "done"
    stop.set()
    t.join()
    assert len(ticks) > 20


@pytest.mark.parametrize("config, label", [({}, "grok"), ({"name": "Grok"}, "Grok"), ({"name": None}, "None")])
def test_worker_failures_come_back_as_text(deliberation, model, config, label):
    def boom(**k):
        raise ValueError("boom")
    model(boom)
    assert deliberation._call_model_bounded("grok", config, "P") == f"[{label} error: boom]"


def test_a_long_multi_line_failure_is_still_a_sentinel(deliberation, model):
    def boom(**k):
        raise RuntimeError("first line\n" + "x" * 900)
    model(boom)
    reply = deliberation._call_model_bounded("grok", {}, "P")
    assert reply.startswith("[grok error: first line xxx") and reply.endswith("\u2026]")
    assert "\n" not in reply and deliberation._is_error_sentinel(reply)


def test_exit_requests_in_the_worker_become_text(deliberation, model):
    def leave(**k):
        raise SystemExit("bye")
    model(leave)
    assert deliberation._call_model_bounded("grok", {}, "P") == "[grok error: bye]"


def test_unknown_keyword_reaches_the_real_call_model_as_a_failure_text(deliberation, seat_env):
    reply = deliberation._call_model_bounded("grok", {}, "P", bogus=1)
    assert reply == "[grok error: _call_model() got an unexpected keyword argument 'bogus']"


def test_an_abandoned_worker_is_harmless_at_interpreter_exit(host_root, tmp_path):
    from conftest import run_python
    code = """
        import os, time, ai.deliberation as d
        os.environ["KESTROW_DELIBERATE_MODEL_TIMEOUT"] = "1"
        d._call_model = lambda *a, **k: (time.sleep(30), "late")[1]
        print(d._call_model_bounded("grok", {}, "P"), flush=True)
    """
    start = time.monotonic()
    run = run_python(host_root, code, env={"HOME": str(tmp_path)}, timeout=20)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "[grok timed out after 1s]"
    assert time.monotonic() - start < 10


def test_worker_failure_text_drops_the_configured_key(deliberation, model):
    def leak(**k):
        raise RuntimeError("POST https://api.example.test/v1?key=sk-secret-value-42 failed")
    model(leak)
    reply = deliberation._call_model_bounded("grok", {"api_key": "sk-secret-value-42"}, "P")
    assert reply == "[grok error: POST https://api.example.test/v1?key=*** failed]"


@pytest.mark.parametrize("deadline", [0, -3, float("nan")])
def test_a_replaced_deadline_that_is_no_positive_number_passes_at_once(deliberation, model, monkeypatch, deadline):
    model(lambda **k: (time.sleep(0.5), "late")[1])
    monkeypatch.setattr(deliberation, "_resolve_deliberate_model_timeout", lambda: deadline)
    start = time.monotonic()
    assert deliberation._call_model_bounded("grok", {}, "P") == f"[grok timed out after {deadline}s]"
    assert time.monotonic() - start < 0.3
