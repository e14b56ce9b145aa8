"""The claude seat's exact command line against the real, pinned claude tool.

The tool talks to a stand-in Messages API on 127.0.0.1 (tests/fixtures/claude_tool/), and
runs with a throw-away HOME, a dummy key and its side traffic and own retries switched off.
Where the machine allows it, each run happens inside a network namespace that has nothing
but loopback, so the tool cannot reach anything else. Install the tool with
`bash tests/fixtures/claude_tool/install.sh`; without it these tests are skipped.
"""
import importlib.util
import json
import os
import re
import subprocess

import pytest

from conftest import FIXTURES

TOOL_DIR = FIXTURES / "claude_tool"
TOOL = TOOL_DIR / "node_modules" / ".bin" / "claude"
DRIVER = TOOL_DIR / "drive_claude.py"
PINNED = json.loads((TOOL_DIR / "package.json").read_text())["dependencies"]["@anthropic-ai/claude-code"]
CALL_TIMEOUT = 60  # DELIBERATE_CLI_TIMEOUT_SECONDS for every call

# What the tool's environment must not inherit: a real key or sign-in, another endpoint, a proxy.
INHERITED_OUT = re.compile(r"^(ANTHROPIC_|CLAUDE|OTEL_)|proxy", re.IGNORECASE)

PERMANENT_AUTH = r"\b401\b|\b403\b|invalid\s*api\s*key|unauthorized|forbidden"[:50]
PERMANENT_RATE = r"\b429\b|rate[\s_-]*limit|ratelimit"
TRANSIENT_5XX = r"\b5\d\d\b.*(overloaded|unavailable|gateway|server\s*error)"[:50]


_spec = importlib.util.spec_from_file_location("standin_server", TOOL_DIR / "standin_server.py")
standin = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(standin)
text_reply = standin.text_reply

UNAUTHORIZED = standin.error_reply(401)
RATE_LIMITED = standin.error_reply(429, retry_after=30)
OVERLOADED = standin.error_reply(529)


def tool_version():
    if not os.access(TOOL, os.X_OK):
        return None
    try:
        run = subprocess.run([str(TOOL), "--version"], capture_output=True, text=True, timeout=60,
                             env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": "/nonexistent",
                                  "DISABLE_AUTOUPDATER": "1", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1"})
    except (OSError, subprocess.TimeoutExpired):
        return None
    return run.stdout.split()[0] if run.returncode == 0 and run.stdout.strip() else None


@pytest.fixture(scope="module")
def tool():
    version = tool_version()
    if version is None:
        pytest.skip("the claude tool is not installed (bash tests/fixtures/claude_tool/install.sh)")
    if version != PINNED:
        pytest.skip(f"the installed claude tool is {version}, not the pinned {PINNED}: re-run install.sh")
    return str(TOOL)


LOOPBACK_UP = ["sh", "-c", 'ip link set lo up && exec "$@"', "sh"]


@pytest.fixture(scope="module")
def namespace():
    """The command prefix that runs a program in a loopback-only network namespace, or []
    where the machine allows none (the tests then run in the machine's own network)."""
    for unshare in (["unshare", "-n"], ["unshare", "-rn"]):
        try:
            probe = subprocess.run(unshare + LOOPBACK_UP + ["true"], capture_output=True, timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            continue
        if probe.returncode == 0:
            return unshare + LOOPBACK_UP
    return []


@pytest.fixture
def drive(tool, namespace, host_root, tmp_path):
    """Runs seat calls through the module in a fresh interpreter against the stand-in."""
    home = tmp_path / "home"
    work = tmp_path / "work"
    home.mkdir()
    work.mkdir()

    def run(*calls):
        env = {k: v for k, v in os.environ.items() if not INHERITED_OUT.search(k)}
        env.update(HOME=str(home), PYTHONPATH=str(host_root))
        env.pop("PYTHONHOME", None)
        env.pop("INTERNAL_PYTEST_GUARD", None)
        env.pop("KESTROW_DELIBERATE_RETRY_DISABLED", None)
        job = {"tool": tool, "timeout": CALL_TIMEOUT, "calls": list(calls)}
        attempts = sum(c["kwargs"].get("max_attempts", 1) for c in calls)
        done = subprocess.run(namespace + ["/usr/bin/python3", str(DRIVER)], input=json.dumps(job),
                              capture_output=True, text=True, env=env, cwd=work,
                              timeout=CALL_TIMEOUT * attempts + 60)
        assert done.returncode == 0, done.stderr[-3000:]
        outcome = json.loads(done.stdout)
        if namespace:
            assert outcome["interfaces"] == ["lo"]
        return outcome["results"]

    run.home = home
    return run


def call(replies, op="call_cli", **kwargs):
    return {"op": op, "replies": replies, "kwargs": kwargs}


def messages(result):
    return [r for r in result["requests"] if r["method"] == "POST" and r["path"].split("?")[0] == "/v1/messages"]


def test_answer_comes_back_through_the_seat_command_line(drive, tmp_path):
    # A path line in the prompt becomes --add-dir behind --allowedTools; the folder is real,
    # so the tool must have read it as a folder and not as one more allowed tool.
    docs = tmp_path / "docs"
    docs.mkdir()
    prompt = f"Review the notes in\n{docs}/notes.md\nand answer briefly."
    answer = "Stand-in verdict: the notes are fine."
    (result,) = drive(call([text_reply(answer)], prompt=prompt, system_prompt="You are a reviewer."))
    assert result["out"] == answer
    assert result["classification"] == ["ok", ""]
    (request,) = messages(result)
    assert request["stream"] is True
    assert "You are a reviewer.\n\n" + prompt in request["user_text"]
    assert f"Additional working directories:\n  - {docs}\n" in request["all_text"]


def test_no_path_access_and_model_flags_are_accepted(drive, tmp_path):
    # The empty --allowedTools argument and --model at the end; no folder is handed over.
    docs = tmp_path / "private"
    docs.mkdir()
    prompt = f"Summarise\n{docs}/plan.md"
    model = "claude-sonnet-4-5"
    (result,) = drive(call([text_reply("A short summary.")], prompt=prompt, model=model, no_path_access=True))
    assert result["out"] == "A short summary."
    (request,) = messages(result)
    assert request["model"] == model
    assert prompt in request["user_text"]
    assert "Additional working directories" not in request["all_text"]


@pytest.mark.parametrize("reply, shown, classification", [
    (UNAUTHORIZED, re.escape("[error: claude exit 1: Invalid API key · Fix external API key]"),
     ["permanent", PERMANENT_AUTH]),
    (RATE_LIMITED, re.escape("[claude exit 1: API Error: Request rejected (429) · "
                             "Number of request tokens has exceeded your per-minute rate limit]"),
     ["permanent", PERMANENT_RATE]),
    (OVERLOADED, re.escape("[claude exit 1: API Error: 529 Overloaded. This is a server-side issue, usually "
                           "temporary — try again in a moment. If it persists, check your inference gateway "
                           "(127.0.0.1:") + r"\d+\)\.\]",
     ["transient", TRANSIENT_5XX]),
], ids=["401", "429", "529"])
def test_api_failures_become_sentinels_and_retry_states(drive, reply, shown, classification):
    # The pinned tool's own failure texts; each is one request, since its own retries are off.
    (result,) = drive(call([reply], prompt="Are you there?"))
    assert re.fullmatch(shown, result["out"]), result["out"]
    assert result["classification"] == classification
    assert len(messages(result)) == 1


def test_retry_wrapper_runs_the_tool_again_only_after_a_transient_failure(drive):
    overloaded_then_answer, unauthorized = drive(
        call([OVERLOADED, text_reply("Answer after the overload.")], op="call_cli_with_retry",
             prompt="Try twice", max_attempts=3, backoff_base=0.01),
        call([UNAUTHORIZED], op="call_cli_with_retry", prompt="Try once", max_attempts=3, backoff_base=0.01),
    )
    assert overloaded_then_answer["out"] == "Answer after the overload."
    assert len(messages(overloaded_then_answer)) == 2
    assert unauthorized["classification"][0] == "permanent"
    assert len(messages(unauthorized)) == 1

    log = drive.home / ".kestrow" / "logs" / "deliberation-retries.jsonl"
    records = [json.loads(line) for line in log.read_text().splitlines()]
    assert [(r["cli_command"], r["attempt"], r["state"]) for r in records] == [
        ("claude", 1, "transient"), ("claude", 2, "ok"), ("claude", 1, "permanent")]
    assert records[0]["reason"] == TRANSIENT_5XX
    assert records[2]["reason"] == PERMANENT_AUTH
