"""The retry wrapper, its attempt classification and the retry log, through the module."""
import json
import os
import pathlib
import random
import re
import time

import pytest

FAKE_DIR = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "cli"
FIRST_TRANSIENT_REASON = "\\b5\\d\\d\\b.*(overloaded|unavailable|gateway|server\\"  # 50 characters
TS = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")


def log_lines(home):
    path = home / ".kestrow" / "logs" / "deliberation-retries.jsonl"
    return path.read_text(encoding="utf-8").splitlines() if path.exists() else []


def records(home):
    out = []
    for line in log_lines(home):
        rec = json.loads(line)
        assert TS.fullmatch(rec.pop("ts"))
        out.append(rec)
    return out


class ScriptedCli:
    """A stand-in for the module's `_call_cli` that records its calls."""

    def __init__(self, replies):
        self.replies = list(replies)
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs, time.monotonic()))
        reply = self.replies.pop(0)
        if isinstance(reply, BaseException):
            raise reply
        return reply


@pytest.fixture
def scripted(deliberation, monkeypatch, home):
    monkeypatch.delenv("KESTROW_DELIBERATE_RETRY_DISABLED", raising=False)

    def install(*replies):
        fake = ScriptedCli(replies)
        monkeypatch.setattr(deliberation, "_call_cli", fake)
        return fake
    return install


def attempt(n, state, reason, reply, command="claude", limit=3):
    return {"cli_command": command, "attempt": n, "max_attempts": limit, "state": state, "reason": reason,
            "response_len": len(reply), "response_preview": reply[:200]}


# --- classification ------------------------------------------------------------------

@pytest.mark.parametrize("reply, expected", [
    ("", ("transient", "empty_response")),
    (None, ("transient", "empty_response")),
    ("   ", ("ok", "")),
    ("[claude unavailable \u2014 CLI not found in PATH]", ("permanent", r"\[.*\bunavailable\b.*\bnot found in PATH\]")),
    ("the 503 came with a quota", ("permanent", r"\bquota\b")),
    ("[x" + " " * 50 + "ErRoR", ("transient", "generic_error_marker")),
    (" [claude error: boom]", ("ok", "")),
    ("[" + "x" * 55 + "error", ("ok", "")),
    ("[\ntimed out after 3s]", ("ok", "")),
    ("HTTP 500 server error", ("transient", FIRST_TRANSIENT_REASON)),
])
def test_classification_cases(deliberation, reply, expected):
    assert deliberation._classify_call_result(reply) == expected


def _python_classification(m, response):
    if not response:
        return ("transient", "empty_response")
    for p in m._PERMANENT_PATTERNS:
        if p.search(response):
            return ("permanent", p.pattern[:50])
    for p in m._TRANSIENT_PATTERNS:
        if p.search(response):
            return ("transient", p.pattern[:50])
    if response.startswith("[") and "error" in response[:60].lower():
        return ("transient", "generic_error_marker")
    return ("ok", "")


def test_classification_matches_python_re(deliberation):
    pieces = ["[", "]", " ", "\n", "error", "ERROR", "timed out after", "returned empty response]",
              "[scrub: contaminated", "unavailable", "not found in PATH]", "401", "4010", "quota", "QUOTAS",
              "429", "rate_limit", "rate - limit", "usage  limit", "hit your daily limit", "502", "x529",
              "5xx", "overloaded", "server\terror", "connection  timed out", "temporarily unavailable",
              "credit-exhausted", "402", "\u0130", "\u017f", "\u212a", "\u00e9", "word", "_", "0",
              "[error: claude usage limit:", "skipped under INTERNAL_PYTEST_GUARD", "\u2028", "\u0085"]
    rng = random.Random(7)
    for _ in range(3000):
        reply = "".join(rng.choice(pieces) for _ in range(rng.randrange(1, 9)))
        assert deliberation._classify_call_result(reply) == _python_classification(deliberation, reply), repr(reply)


# --- the wrapper -------------------------------------------------------------------------

def test_ok_first_reply(deliberation, scripted, home):
    fake = scripted("VERDICT: AGREE")
    assert deliberation._call_cli_with_retry("P", "S", cli_command="claude") == "VERDICT: AGREE"
    assert [c[:2] for c in fake.calls] == [(("P", "S"), {"cli_path": "", "cli_command": "claude", "model": ""})]
    assert records(home) == [attempt(1, "ok", "", "VERDICT: AGREE")]


def test_call_shape_with_every_argument(deliberation, scripted):
    fake = scripted("a", "b", "c")
    images = [pathlib.Path("/img/a.png")]
    deliberation._call_cli_with_retry("P", cli_path="/opt/codex", cli_command="codex", model="m",
                                      no_path_access=True, images=images)
    deliberation._call_cli_with_retry("P", no_path_access=False, images=[])
    deliberation._call_cli_with_retry("P", no_path_access=0, images=None)
    (args, kwargs, _), second, third = fake.calls
    assert args == ("P", "")
    assert kwargs == {"cli_path": "/opt/codex", "cli_command": "codex", "model": "m", "no_path_access": True,
                      "images": images}
    assert second[1] == third[1] == {"cli_path": "", "cli_command": "codex", "model": ""}


def test_transient_then_ok_with_pauses(deliberation, scripted, home):
    fake = scripted("[claude timed out after 600s]", "", "VERDICT: AGREE")
    out = deliberation._call_cli_with_retry("P", cli_command="claude", backoff_base=0.2)
    assert out == "VERDICT: AGREE"
    times = [c[2] for c in fake.calls]
    assert times[1] - times[0] >= 0.2
    assert times[2] - times[1] >= 0.04
    assert records(home) == [
        attempt(1, "transient", r"\[.*\btimed out after\b", "[claude timed out after 600s]"),
        attempt(2, "transient", "empty_response", ""),
        attempt(3, "ok", "", "VERDICT: AGREE"),
    ]


def test_three_transient_replies(deliberation, scripted, home):
    fake = scripted("overloaded 1", "overloaded 2", "overloaded 3", "never")
    assert deliberation._call_cli_with_retry("P", backoff_base=0.01) == "overloaded 3"
    assert len(fake.calls) == 3
    assert [r["attempt"] for r in records(home)] == [1, 2, 3]


def test_permanent_reply_ends_at_once(deliberation, scripted, home):
    fake = scripted("[codex unavailable \u2014 CLI not found in PATH]", "never")
    assert deliberation._call_cli_with_retry("P") == "[codex unavailable \u2014 CLI not found in PATH]"
    assert len(fake.calls) == 1
    assert records(home)[0]["state"] == "permanent"
    assert records(home)[0]["cli_command"] == "codex"


@pytest.mark.parametrize("limit, calls, out", [(1, 1, "overloaded"), (0, 0, ""), (-1, 0, "")])
def test_attempt_limits(deliberation, scripted, home, limit, calls, out):
    fake = scripted("overloaded", "never")
    assert deliberation._call_cli_with_retry("P", max_attempts=limit, backoff_base=0.01) == out
    assert len(fake.calls) == calls
    assert len(records(home)) == calls


def test_retry_switch(deliberation, scripted, home, monkeypatch):
    monkeypatch.setenv("KESTROW_DELIBERATE_RETRY_DISABLED", "1")
    fake = scripted("[claude timed out after 600s]", "never")
    assert deliberation._call_cli_with_retry("P", backoff_base=0.01) == "[claude timed out after 600s]"
    assert len(fake.calls) == 1 and log_lines(home) == []
    for value in ("true", "0", "1 "):
        monkeypatch.setenv("KESTROW_DELIBERATE_RETRY_DISABLED", value)
        fake = scripted("", "fine")
        assert deliberation._call_cli_with_retry("P", backoff_base=0.01) == "fine"
        assert len(fake.calls) == 2


def test_errors_of_the_call_pass_unchanged(deliberation, scripted, home):
    boom = KeyError("boom")
    scripted("overloaded", boom, "never")
    with pytest.raises(KeyError) as err:
        deliberation._call_cli_with_retry("P", backoff_base=0.01)
    assert err.value is boom
    assert len(records(home)) == 1


def test_long_and_non_ascii_replies_in_the_log(deliberation, scripted, home):
    reply = "\u00e9\U0001F600" + "x" * 300
    scripted(reply)
    deliberation._call_cli_with_retry("P", cli_command="claude")
    (line,) = log_lines(home)
    assert line.isascii() and "\\u00e9\\ud83d\\ude00" in line
    rec = json.loads(line)
    assert line == json.dumps(rec)
    assert rec["response_len"] == 302 and rec["response_preview"] == reply[:200]


def test_unwritable_log_folder(deliberation, scripted, home):
    (home / ".kestrow").mkdir()
    (home / ".kestrow" / "logs").write_text("not a folder")
    scripted("", "fine")
    assert deliberation._call_cli_with_retry("P", backoff_base=0.01) == "fine"


def test_log_writer_for_other_records(deliberation, home):
    deliberation._log_retry_attempt({"seat": "grok", "ts": "2020-01-01T00:00:00Z", "n": 1.5})
    deliberation._log_retry_attempt({"seat": "x"})
    deliberation._log_retry_attempt("not a map")
    deliberation._log_retry_attempt({"bad": {1, 2}})
    first, second = log_lines(home)
    assert first == '{"ts": "2020-01-01T00:00:00Z", "seat": "grok", "n": 1.5}'
    assert TS.fullmatch(json.loads(second)["ts"]) and second.startswith('{"ts": ')


# --- end to end with the stand-in tool -----------------------------------------------------

def test_real_call_retried_through_the_stand_in(deliberation, home, tmp_path, monkeypatch):
    script = tmp_path / "script.json"
    script.write_text(json.dumps([{"stdout": ""}, {"stdout": "upstream 503 overloaded"},
                                  {"stdout": "VERDICT: AGREE"}]))
    monkeypatch.setenv("PATH", f"{FAKE_DIR}{os.pathsep}/usr/bin{os.pathsep}/bin")
    monkeypatch.setenv("FAKE_CLI_SCRIPT", str(script))
    monkeypatch.setenv("FAKE_CLI_RECORD", str(tmp_path / "runs.jsonl"))
    monkeypatch.delenv("FAKE_CLI_STEP", raising=False)
    monkeypatch.delenv("INTERNAL_PYTEST_GUARD", raising=False)
    monkeypatch.delenv("KESTROW_DELIBERATE_RETRY_DISABLED", raising=False)
    assert deliberation._call_cli_with_retry("P", cli_command="claude", backoff_base=0.01) == "VERDICT: AGREE"
    assert [(r["state"], r["reason"]) for r in records(home)] == [
        ("transient", r"\[.*\breturned empty response\]"),
        ("transient", FIRST_TRANSIENT_REASON),
        ("ok", ""),
    ]
    assert len((tmp_path / "runs.jsonl").read_text().splitlines()) == 3
