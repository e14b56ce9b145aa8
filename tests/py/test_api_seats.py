"""API seat behaviour: DeepSeek's key file, the retry without temperature, the codex fallback,
the file-tool delegate, and the Google adapter's empty replies."""
import base64
import json
import os
import pathlib
import sys
import types

import pytest

from api_fixtures import clean_net, header_lines, standin  # noqa: F401

FAKE_CLI = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "cli"
REPLY = "  stand-in reply: caf\u00e9 \u2713\n"
LIMITS = {"timeout_seconds": 5.0, "sdk_retries": 0, "max_candidates": 1}


def chat(standin, **extra):
    return dict({"api_url": standin.url("/v1/chat/completions"), "api_key": "sk-configured"}, **extra)


def write_key_file(path, key):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"encoded_value": base64.b64encode(key.encode()).decode(), "other": 1}))


# --- DeepSeek ------------------------------------------------------------------------------

def test_deepseek_key_file_replaces_configured_key(probe, standin, home):
    write_key_file(home / ".kestrow" / "secrets" / "DEEPSEEK_API_KEY.json", "sk-from-file-\u00e9")
    out = probe.api_call("deepseek", chat(standin), "hi", effective_model="deepseek-chat", fmt="deepseek")
    assert out == REPLY
    assert ("Authorization", "Bearer sk-from-file-\u00e9".encode().decode("latin-1")) in header_lines(standin.requests[0])


def test_deepseek_secret_file_with_tilde(probe, standin, home):
    write_key_file(home / "keys" / "ds.json", "sk-other")
    out = probe.api_call("ds", chat(standin, secret_file="~/keys/ds.json"), "hi", effective_model="m", fmt="deepseek",
                         client_forms=False)
    assert out == REPLY
    assert ("Authorization", "Bearer sk-other") in header_lines(standin.requests[0])


@pytest.mark.parametrize("content", [None, "not json", '{"encoded_value": "YQ="}', '{"encoded_value": "YQ"}',
                                     '{"encoded_value": 5}', '["x"]', '{"encoded_value": "/w=="}'])
def test_deepseek_credential_unavailable(probe, standin, home, content):
    path = home / ".kestrow" / "secrets" / "DEEPSEEK_API_KEY.json"
    if content is not None:
        path.parent.mkdir(parents=True)
        path.write_text(content)
    out = probe.api_call("deepseek", chat(standin), "hi", effective_model="m", fmt="deepseek")
    assert out == "[deepseek credential unavailable]"
    assert standin.requests == []


# --- retry without temperature and the codex fallback ---------------------------------------

def test_bad_request_retried_once_without_temperature(probe, standin):
    out = probe.api_call("openai", chat(standin), "hi", effective_model="bad-temperature")
    assert out == REPLY
    first, second = standin.requests
    assert first["json"]["temperature"] == 0.7 and "temperature" not in second["json"]
    assert {k: v for k, v in first["json"].items() if k != "temperature"} == second["json"]


def test_bad_request_under_limits_is_not_retried(probe, standin):
    out = probe.api_call("openai", chat(standin), "hi", effective_model="credit", api_limits=LIMITS, direct_api=True)
    assert out == "[bounded API quota_exhausted (HTTP 400) [BadRequestError]; no retry attempted]"
    assert len(standin.requests) == 1 and "temperature" not in standin.requests[0]["json"]


@pytest.fixture
def codex_on_path(clean_net, tmp_path):
    record = tmp_path / "runs.jsonl"
    clean_net.setenv("PATH", f"{FAKE_CLI}{os.pathsep}/usr/bin{os.pathsep}/bin")
    clean_net.setenv("FAKE_CLI_RECORD", str(record))
    clean_net.setenv("FAKE_CLI_STEP", json.dumps({"stdout": "codex answered"}))
    clean_net.setenv("KESTROW_DELIBERATE_RETRY_DISABLED", "1")
    return record


def test_second_request_failure_is_mapped_even_for_codex(probe, standin, codex_on_path, home):
    out = probe.api_call("codex", chat(standin, name="Codex"), "hi", effective_model="temperature-then-quota")
    assert out.startswith("[Codex error: Error code: 429 - ")
    assert len(standin.requests) == 2 and not codex_on_path.exists()


def test_codex_fallback_runs_the_codex_command_line(probe, standin, codex_on_path, home):
    out = probe.api_call("codex", chat(standin), "question", system_prompt="", effective_model="quota")
    assert out == "codex answered"
    run = json.loads(codex_on_path.read_text())
    assert run["argv"][0] == str(FAKE_CLI / "codex") and run["argv"][1:4] == ["exec", "-m", "quota"]
    assert run["stdin"].startswith("You are a helpful assistant.") and run["stdin"].endswith("\n\nquestion")


@pytest.mark.parametrize("no_path_access", [False, True])
def test_codex_fallback_arguments(probe, standin, codex_on_path, no_path_access):
    seen = []

    def fake_retry(prompt, system_prompt, **kw):
        seen.append((prompt, system_prompt, kw))
        return "replaced wrapper"

    config = chat(standin, no_path_access=no_path_access)
    out = probe.api_call("codex", config, "q", system_prompt="S", effective_model="overloaded",
                         replaced={"_call_cli_with_retry": fake_retry})
    assert out == "replaced wrapper"
    expected = {"cli_path": str(FAKE_CLI / "codex"), "cli_command": "codex", "model": "overloaded"}
    if no_path_access:
        expected["no_path_access"] = True
    assert seen == [("q", "S", expected)]


@pytest.mark.parametrize("seat,direct,path_ok", [("codex", True, True), ("openai", False, True),
                                                 ("codex", False, False)])
def test_no_codex_fallback(probe, standin, codex_on_path, clean_net, seat, direct, path_ok):
    if not path_ok:
        clean_net.setenv("PATH", "/nonexistent")
    out = probe.api_call(seat, chat(standin, name="N"), "q", effective_model="quota", direct_api=direct)
    assert out.startswith("[N error: Error code: 429 - ")
    assert not codex_on_path.exists()


# --- the file-tool delegate ---------------------------------------------------------------

def install(monkeypatch, module):
    if "ai" not in sys.modules:
        package = types.ModuleType("ai")
        package.__path__ = []
        monkeypatch.setitem(sys.modules, "ai", package)
    monkeypatch.setitem(sys.modules, "ai.deliberation_file_tools", module)


@pytest.fixture
def file_tools(monkeypatch):
    calls = []
    module = types.ModuleType("ai.deliberation_file_tools")

    def request(*args):
        calls.append(args)
        return "delegate answer"

    module.request = request
    install(monkeypatch, module)
    return calls


@pytest.mark.parametrize("fmt", ["anthropic", "openai", "google"])
def test_file_tool_delegate_answers_every_format(probe, standin, file_tools, fmt):
    config = chat(standin, _api_file_snapshot={"files": ["a"]})
    out = probe.api_call("s", config, "p", system_prompt="", effective_model="m", fmt=fmt, max_tokens=99)
    assert out == "delegate answer"
    assert file_tools == [(config, "sk-configured", "m", "p", "", 99)]
    assert standin.requests == []


def test_file_tool_delegate_ignored_under_limits(probe, standin, file_tools):
    config = chat(standin, _api_file_snapshot={"files": ["a"]})
    out = probe.api_call("s", config, "p", effective_model="ok", api_limits=LIMITS, direct_api=True)
    assert out == REPLY and file_tools == []


def test_file_tool_delegate_failure_is_mapped(probe, standin, monkeypatch):
    module = types.ModuleType("ai.deliberation_file_tools")

    def request(*args):
        raise RuntimeError("snapshot expired for sk-configured")

    module.request = request
    install(monkeypatch, module)
    out = probe.api_call("s", chat(standin, _api_file_snapshot=1, name="S"), "p", effective_model="m")
    assert out == "[S error: snapshot expired for ***]"


# --- Google replies without text ----------------------------------------------------------

@pytest.mark.parametrize("model,max_tokens,expected", [
    ("safety", 4096, "[Gem error: empty text response (finish_reason=SAFETY, max_tokens=4096)]"),
    ("safety", 120, "[Gem error: empty text response (finish_reason=SAFETY, max_tokens=1024)]"),
    ("empty", 4096, "[Gem error: empty text response (finish_reason=UNKNOWN, max_tokens=4096)]"),
])
def test_google_empty_text_sentinel(probe, standin, model, max_tokens, expected):
    config = {"api_url": standin.url(f"/v1beta/models/{model}:generateContent"), "api_key": "AIza", "name": "Gem"}
    assert probe.api_call("g", config, "p", effective_model=model, fmt="google", max_tokens=max_tokens) == expected


def test_google_empty_name_defaults_to_model(probe, standin):
    config = {"api_url": standin.url("/v1beta/models/safety:generateContent"), "api_key": "AIza"}
    out = probe.api_call("g", config, "p", effective_model="gemini-x", fmt="google")
    assert out == "[gemini-x error: empty text response (finish_reason=SAFETY, max_tokens=4096)]"


@pytest.mark.parametrize("model,expected", [
    ("safety", "[G error: 'parts']"),
    ("empty", "[G error: list index out of range]"),
    ("quota", "[G error: HTTP Error 429: Too Many Requests]"),
])
def test_google_rest_form_failures(probe, standin, model, expected):
    config = {"api_url": standin.url(f"/v1beta/models/{model}:generateContent"), "api_key": "AIza", "name": "G"}
    assert probe.api_call("g", config, "p", effective_model=model, fmt="google", client_forms=False) == expected


def test_google_client_error_text(probe, standin):
    config = {"api_url": standin.url("/v1beta/models/quota:generateContent"), "api_key": "AIza", "name": "G"}
    out = probe.api_call("g", config, "p", effective_model="quota", fmt="google")
    # RESOURCE_EXHAUSTED holds the marker "exhausted".
    assert out.startswith("[G credit-exhausted: 429 RESOURCE_EXHAUSTED. {'error': {'code': 429, 'message': 'You ")
    assert out.endswith("'status': 'RESOURCE_EXHAUSTED'}}]")
