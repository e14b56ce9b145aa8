"""_call_model_single: the test switch, endpoint variables as os.path.expandvars expands
them, the execution-limit check, direct-API remaps and the codex-format seat's call."""
import os

import pytest

from seat_call_support import seat_env  # noqa: F401  (fixture)

GUARD = "[grok skipped under INTERNAL_PYTEST_GUARD=1 \u2014 mock _call_model to test deliberation flows]"
LIMITS = {"timeout_seconds": 5, "sdk_retries": 0, "max_candidates": 1}


@pytest.fixture
def limits_check(deliberation, monkeypatch, seat_env):
    """A stand-in _validate_api_limits that records its arguments and refuses."""
    seen = []

    def validate(config, limits, direct_api, allow_mcp, max_tokens):
        seen.append((config, limits, direct_api, allow_mcp, max_tokens))
        raise ValueError("invalid bounded API contract")
    monkeypatch.setattr(deliberation, "_validate_api_limits", validate, raising=False)
    return seen


def test_switch_comes_before_the_limits(deliberation, limits_check, monkeypatch):
    monkeypatch.setenv("INTERNAL_PYTEST_GUARD", "1")
    assert deliberation._call_model_single("grok", {"format": "codex_cli"}, "q", api_limits=LIMITS) == GUARD
    assert limits_check == []


def test_invalid_limits_refuse_before_any_backend(deliberation, limits_check, monkeypatch):
    ran = []
    monkeypatch.setattr(deliberation, "_call_cli_with_retry", lambda *a, **k: ran.append(a))
    config = {"format": "codex_cli", "api_url": "x"}
    reply = deliberation._call_model_single("grok", config, "q", max_tokens=7, api_limits=LIMITS)
    assert reply == "[error: bounded API invalid execution limits]"
    assert not deliberation._is_error_sentinel("[bounded API invalid execution limits]")
    assert ran == [] and limits_check == [(config, LIMITS, False, False, 7)]


def test_other_failures_of_the_limit_check_pass(deliberation, monkeypatch, seat_env):
    def broken(*a):
        raise KeyError("format")
    monkeypatch.setattr(deliberation, "_validate_api_limits", broken, raising=False)
    with pytest.raises(KeyError):
        deliberation._call_model_single("grok", {}, "q", api_limits=LIMITS)


URLS = [
    "https://$HOSTNAME_X/v1", "https://${HOSTNAME_X}/v1", "$UNSET_X/a", "${UNSET_X}", "$", "a$", "$$HOSTNAME_X",
    "${HOSTNAME_X", "${}", "$1abc", "${HOSTNAME_X}${PORT_X}", "$HOSTNAME_X-$PORT_X", "${HOST NAME}", "$\u00e9",
    "${A=B}", "$PORT_X$UNSET_X$PORT_X", "${HOSTNAME_X}}", "$_",
]


@pytest.mark.parametrize("url", URLS)
def test_endpoint_variables_expand_as_expandvars(deliberation, limits_check, monkeypatch, url):
    monkeypatch.setenv("HOSTNAME_X", "api.$PORT_X.test")
    monkeypatch.setenv("PORT_X", "8443")
    monkeypatch.setenv("HOST NAME", "spaced")
    monkeypatch.setenv("_", "underscore")
    monkeypatch.delenv("UNSET_X", raising=False)
    config = {"format": "openai", "api_url": url, "model": "m"}
    deliberation._call_model_single("grok", config, "q", api_limits=LIMITS)
    seen_config = limits_check[0][0]
    assert seen_config["api_url"] == os.path.expandvars(url)
    assert config["api_url"] == url  # the caller's map is untouched


def test_effective_model_and_direct_api_remaps(deliberation, monkeypatch, seat_env):
    ran = []
    monkeypatch.setattr(deliberation, "_call_cli_with_retry", lambda *a, **k: ran.append((a, k)) or "cli")
    codex = {"format": "codex_cli", "model": "gpt-5", "cli_command": "codex"}
    assert deliberation._call_model_single("codex", codex, "q") == "cli"
    assert ran[-1][1]["model"] == "gpt-5"
    assert deliberation._call_model_single("codex", codex, "q", model_override="o3") == "cli"
    assert ran[-1][1]["model"] == "o3"
    # Under direct_api no command line runs: the API branch answers instead.
    for fmt in ("codex_cli", "gemini_cli", "muse_cli", "copilot_cli"):
        reply = deliberation._call_model_single("seat", {"format": fmt}, "q", direct_api=True)
        assert reply.startswith("[") and "seat" in reply, reply
    assert len(ran) == 2


def test_codex_seat_arguments(deliberation, monkeypatch, seat_env):
    ran = []

    def retry(*args, **kwargs):
        ran.append((args, kwargs))
        return "reply"
    monkeypatch.setattr(deliberation, "_call_cli_with_retry", retry)
    seat = {"format": "codex_cli", "cli_path": "/opt/ignored", "model": "m"}
    assert deliberation._call_model_single("codex", seat, "P", "S") == "reply"
    assert ran[-1] == (("P", "S"), {"cli_path": "", "cli_command": "codex", "model": "m"})

    media = {"delivery": "codex_image_flag", "images": ["/m/a.png", "/m/b.png"], "dir": "/m"}
    seat = {"format": "codex_cli", "codex_path": "/usr/bin/codex", "cli_command": "claude", "_media": media}
    deliberation._call_model_single("s", seat, "P", model_override="opus")
    assert ran[-1] == (("P", ""), {"cli_path": "/usr/bin/codex", "cli_command": "claude", "model": "opus",
                                   "images": ["/m/a.png", "/m/b.png"]})

    deliberation._call_model_single("s", dict(seat, no_path_access=True), "P")
    assert ran[-1] == (("P", ""), {"cli_path": "/usr/bin/codex", "cli_command": "claude", "model": "",
                                   "no_path_access": True})


def test_codex_seat_runs_the_real_retry_wrapper(deliberation, monkeypatch, seat_env, tmp_path):
    from test_cli_call import FakeTools
    tools = FakeTools(monkeypatch, tmp_path)
    monkeypatch.setenv("KESTROW_DELIBERATE_RETRY_DISABLED", "1")
    seat = {"format": "codex_cli", "backend": "cli", "cli_command": "codex", "model": "gpt-5"}
    reply = deliberation._call_model("codex", seat, "Q")
    assert reply == "fake answer from codex"
    run = tools.only_run()
    assert run["argv"][1:4] == ["exec", "-m", "gpt-5"]
    assert run["stdin"] == deliberation._CODEX_READ_ONLY_PANELIST_PREAMBLE + "\n\nQ"


def test_an_unlisted_format_goes_to_the_api_branch(deliberation, monkeypatch, seat_env):
    monkeypatch.setattr(deliberation, "_call_cli_with_retry", lambda *a, **k: pytest.fail("no command line"))
    reply = deliberation._call_model_single("deepseek", {"format": "deepseek_custom"}, "q")
    assert reply.startswith("[") and "deepseek" in reply


def test_the_module_limit_check_refuses_a_call_that_is_not_direct(deliberation, monkeypatch, seat_env):
    monkeypatch.setattr(deliberation, "_call_cli_with_retry", lambda *a, **k: pytest.fail("no command line"))
    seat = {"format": "codex_cli", "api_key": "k", "model": "m"}
    assert deliberation._call_model_single("codex", seat, "q", api_limits=LIMITS) == (
        "[error: bounded API invalid execution limits]")
