"""The codex-format seat's exact command line against the real, pinned codex tool.

The tool reaches a stand-in Responses API on 127.0.0.1 (tests/fixtures/codex_tool/) only
through configuration overrides placed before `exec`, so a small wrapper first on PATH adds
them and runs the real tool with the rest of the engine's command line unchanged. HOME and
CODEX_HOME are throw-away folders and the key is a dummy. Install the tool with
`bash tests/fixtures/codex_tool/install.sh`; without it these tests are skipped.
"""
import importlib.util
import json
import os
import shutil
import subprocess

import pytest

from conftest import FIXTURES
from seat_call_support import seat_env  # noqa: F401  (fixture)

TOOL_DIR = FIXTURES / "codex_tool"
TOOL = TOOL_DIR / "node_modules" / ".bin" / "codex"
PINNED = json.loads((TOOL_DIR / "package.json").read_text())["dependencies"]["@openai/codex"]

_spec = importlib.util.spec_from_file_location("standin_responses_api", TOOL_DIR / "standin_responses_api.py")
standin = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(standin)


def tool_version(scratch):
    if not os.access(TOOL, os.X_OK):
        return None
    try:
        run = subprocess.run([str(TOOL), "--version"], capture_output=True, text=True, timeout=60,
                             env={"PATH": "/usr/bin:/bin", "HOME": str(scratch), "CODEX_HOME": str(scratch)})
    except (OSError, subprocess.TimeoutExpired):
        return None
    words = run.stdout.split()
    return words[1] if run.returncode == 0 and len(words) > 1 else None


@pytest.fixture(scope="module")
def tool(tmp_path_factory):
    version = tool_version(tmp_path_factory.mktemp("codex-version"))
    if version is None:
        pytest.skip("the codex tool is not installed (bash tests/fixtures/codex_tool/install.sh)")
    if version != PINNED:
        pytest.skip(f"the installed codex tool is {version}, not the pinned {PINNED}: re-run install.sh")
    return str(TOOL)


@pytest.fixture
def seat(deliberation, tool, home, tmp_path, monkeypatch, seat_env):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    shutil.copy2(TOOL_DIR / "codex_wrapper.sh", bin_dir / "codex")
    codex_home = home / ".codex"
    codex_home.mkdir()
    # The engine runs codex in ~/.kestrow/codex-sandbox when that is a repository.
    sandbox = home / ".kestrow" / "codex-sandbox"
    sandbox.mkdir(parents=True)
    subprocess.run(["git", "init", "-q", str(sandbox)], check=True, timeout=30)
    for name in list(os.environ):
        if name.startswith(("OPENAI_", "CODEX_")) or "proxy" in name.lower():
            monkeypatch.delenv(name)
    monkeypatch.setenv("PATH", f"{bin_dir}:/usr/bin:/bin")
    monkeypatch.setenv("CODEX_HOME", str(codex_home))
    # The tool refuses helper links under its temporary folder; give it one of its own.
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    monkeypatch.setenv("TMPDIR", str(scratch))
    monkeypatch.setenv("REAL_CODEX", tool)
    monkeypatch.setenv("STANDIN_API_KEY", "dummy-key-for-the-stand-in")
    monkeypatch.setenv("KESTROW_DELIBERATE_RETRY_DISABLED", "1")
    monkeypatch.setattr(deliberation, "DELIBERATE_CLI_TIMEOUT_SECONDS", 60)

    def call(api, prompt="Say hello.", system="Be brief.", **config):
        monkeypatch.setenv("STANDIN_BASE_URL", api.base_url)
        seat_config = dict({"format": "codex_cli", "backend": "cli", "cli_command": "codex"}, **config)
        return deliberation._call_model_single("codex", seat_config, prompt, system, model_override="gpt-5")
    return call


def test_the_real_tool_answers_through_the_stand_in(seat):
    with standin.StandinResponsesApi([standin.text_reply("VERDICT: AGREE from the stand-in")]) as api:
        assert seat(api, prompt="Is the plan sound?", system="Answer as a panelist.") == (
            "VERDICT: AGREE from the stand-in")
        (request,) = api.response_requests()
        assert request["json"]["model"] == "gpt-5"
        assert "Answer as a panelist.\\n\\nIs the plan sound?" in json.dumps(request["json"])


def test_an_unauthorised_key_becomes_a_sentinel(seat, deliberation):
    with standin.StandinResponsesApi([standin.error_reply(401)]) as api:
        reply = seat(api)
        assert deliberation._is_error_sentinel(reply) and "dummy-key" not in reply


def test_an_exhausted_quota_is_a_failed_exit(seat, deliberation):
    with standin.StandinResponsesApi([standin.error_reply(429)]) as api:
        reply = seat(api)
        assert deliberation._is_error_sentinel(reply) and reply.lstrip("[").startswith(("codex exit 1:", "error: codex exit 1:"))


def test_an_exhausted_quota_reads_as_unavailable(seat, deliberation):
    with standin.StandinResponsesApi([standin.error_reply(429)]) as api:
        reply = seat(api)
        assert reply.startswith("[codex exit 1: ERROR: Quota exceeded")
        assert deliberation._is_unavailable_error(reply) and deliberation._is_quota_wall_error(reply)


def test_an_exhausted_seat_is_held_and_not_called_again(seat, deliberation, seat_env, monkeypatch):
    config = {"format": "codex_cli", "backend": "cli", "cli_command": "codex", "model": "gpt-5"}
    with standin.StandinResponsesApi([standin.error_reply(429)]) as api:
        monkeypatch.setenv("STANDIN_BASE_URL", api.base_url)
        first = deliberation._call_model("codex", config, "Say hello.", "Be brief.")
        second = deliberation._call_model("codex", config, "Say hello.", "Be brief.")
        assert len(api.response_requests()) == 1
    assert "Quota exceeded" in first and deliberation._is_error_sentinel(second)
    assert seat_env.cache()


def api_off_the_429_ports(replies):
    """A stand-in whose port does not hold "429": codex names the URL in its error, and a
    port such as 42915 would read as a rate-limit marker."""
    for _ in range(20):
        api = standin.StandinResponsesApi(replies)
        if "429" not in api.base_url:
            return api
        api._server.server_close()
    raise RuntimeError("no free port without 429 in twenty tries")


def test_a_prompt_that_mentions_a_quota_never_reads_as_unavailable(seat, deliberation):
    prompt = "Our notes say:\nERROR: Quota exceeded on the 429 route\nYou hit your usage limit yesterday."
    with api_off_the_429_ports([standin.error_reply(401)]) as api:
        reply = seat(api, prompt=prompt)
        assert deliberation._is_error_sentinel(reply)
        assert not deliberation._is_unavailable_error(reply) and "Quota" not in reply
