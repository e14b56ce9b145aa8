"""The gemini seat's exact command line against the real, pinned gemini tool.

The tool talks to a stand-in Gemini API on 127.0.0.1 (tests/fixtures/gemini_tool/), with a
throw-away HOME whose settings select API-key auth and switch off telemetry and updates, a
dummy key, and a PATH without docker or podman. Install the tool with
`bash tests/fixtures/gemini_tool/install.sh`; without it these tests are skipped.

As shipped, the seat's "--sandbox" finds no container runtime and the tool refuses at once
(exit 44), before any request. In this tier only, SANDBOX=1 tells the tool that it already
runs inside its sandbox, so the rest of the contract can be shown against the real tool.
"""
import importlib.util
import json
import os
import subprocess
import time

import pytest

from conftest import FIXTURES
from seat_call_support import seat_env  # noqa: F401  (fixture)

TOOL_DIR = FIXTURES / "gemini_tool"
TOOL = TOOL_DIR / "node_modules" / ".bin" / "gemini"
PINNED = json.loads((TOOL_DIR / "package.json").read_text())["dependencies"]["@google/gemini-cli"]
NO_CONTAINER_PATH = "/usr/bin:/bin"

_spec = importlib.util.spec_from_file_location("standin_gemini_api", TOOL_DIR / "standin_gemini_api.py")
standin = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(standin)


def tool_version():
    if not os.access(TOOL, os.X_OK):
        return None
    try:
        run = subprocess.run([str(TOOL), "--version"], capture_output=True, text=True, timeout=60,
                             env={"PATH": NO_CONTAINER_PATH, "HOME": "/nonexistent"})
    except (OSError, subprocess.TimeoutExpired):
        return None
    return run.stdout.strip() if run.returncode == 0 else None


@pytest.fixture(scope="module")
def tool():
    version = tool_version()
    if version is None:
        pytest.skip("the gemini tool is not installed (bash tests/fixtures/gemini_tool/install.sh)")
    if version != PINNED:
        pytest.skip(f"the installed gemini tool is {version}, not the pinned {PINNED}: re-run install.sh")
    if any(os.access(os.path.join(d, c), os.X_OK) for d in NO_CONTAINER_PATH.split(":") for c in ("docker", "podman")):
        pytest.skip("a container runtime is on the tier's PATH")
    return str(TOOL)


@pytest.fixture
def seat(deliberation, tool, home, tmp_path, monkeypatch, seat_env):
    """Points the engine's environment at a stand-in; returns a function that calls the seat."""
    settings = {"security": {"auth": {"selectedType": "gemini-api-key"}, "folderTrust": {"enabled": False}},
                "general": {"disableAutoUpdate": True, "disableUpdateNag": True},
                "privacy": {"usageStatisticsEnabled": False}, "telemetry": {"enabled": False}}
    (home / ".gemini").mkdir()
    (home / ".gemini" / "settings.json").write_text(json.dumps(settings))
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    for name in list(os.environ):
        if name.startswith(("GEMINI_", "GOOGLE_")) or "proxy" in name.lower():
            monkeypatch.delenv(name)
    monkeypatch.setenv("PATH", NO_CONTAINER_PATH)
    monkeypatch.setenv("TMPDIR", str(scratch))
    monkeypatch.setenv("GEMINI_API_KEY", "dummy-key-for-the-stand-in")
    monkeypatch.setattr(deliberation, "DELIBERATE_CLI_TIMEOUT_SECONDS", 60)

    def call(api, inside_sandbox=True, prompt="Say hello.", system="Be brief."):
        monkeypatch.setenv("GOOGLE_GEMINI_BASE_URL", api.base_url)
        if inside_sandbox:
            monkeypatch.setenv("SANDBOX", "1")
        else:
            monkeypatch.delenv("SANDBOX", raising=False)
        config = {"format": "gemini_cli", "backend": "cli", "cli_path": tool, "model": "gemini-2.5-flash"}
        return deliberation._call_model_single("gemini", config, prompt, system)
    return call


def test_sandbox_without_a_container_runtime_refuses_promptly(seat):
    with standin.StandinGeminiApi([standin.text_reply("never")]) as api:
        start = time.monotonic()
        reply = seat(api, inside_sandbox=False)
        assert time.monotonic() - start < 30
        assert reply == "[gemini-family CLI exit 44: process failed; partial stdout excluded]"
        assert api.content_requests() == []


def test_the_real_tool_answers_through_the_stand_in(seat):
    with standin.StandinGeminiApi([standin.text_reply("VERDICT: AGREE from the stand-in")]) as api:
        assert seat(api, prompt="Is the plan sound?", system="Answer as a panelist.") == (
            "VERDICT: AGREE from the stand-in")
        (request,) = api.content_requests()
        assert request["path"] == "/v1beta/models/gemini-2.5-flash:streamGenerateContent"
        sent = json.dumps(request["json"])
        assert "Answer as a panelist.\\n\\nIs the plan sound?" in sent


def test_an_unauthorised_key_is_a_failed_exit(seat, deliberation):
    with standin.StandinGeminiApi([standin.error_reply(401)]) as api:
        reply = seat(api)
        assert reply.startswith("[gemini-family CLI exit 1: ") and reply.endswith("; partial stdout excluded]")
        assert deliberation._is_error_sentinel(reply) and "dummy-key" not in reply


def test_an_empty_model_reply_is_a_failure(seat, deliberation):
    with standin.StandinGeminiApi([standin.empty_reply()]) as api:
        reply = seat(api)
        assert reply.startswith("[gemini CLI error: ") and deliberation._is_error_sentinel(reply)


def test_a_hung_server_is_cut_at_the_deadline(seat, deliberation, monkeypatch):
    monkeypatch.setattr(deliberation, "DELIBERATE_CLI_TIMEOUT_SECONDS", 8)
    with standin.StandinGeminiApi([standin.hang_reply()], lifetime=30) as api:
        start = time.monotonic()
        assert seat(api) == "[gemini CLI timed out after 8s]"
        assert 8 <= time.monotonic() - start < 9.5
