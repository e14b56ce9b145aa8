"""The API seats' requests as the stand-in vendors receive them, and the replies as returned."""
import json
import urllib.request

import pytest

from api_fixtures import clean_net, header_lines, standin  # noqa: F401

DEFAULT_SYSTEM = ("You are a helpful assistant. Respond directly to the user's request with plain text only. "
                  "Do not call tools or generate function calls.")
PROMPT = "Caf\u00e9 \u2014 \U0001F600 \"quoted\"\n\tnext line"
REPLY = "  stand-in reply: caf\u00e9 \u2713\n"


def call(probe, model_id, config, fmt, model="ok", **kw):
    kw.setdefault("prompt", PROMPT)
    return probe.api_call(model_id, config, kw.pop("prompt"), effective_model=model, fmt=fmt, **kw)


def only(standin):
    assert len(standin.requests) == 1, [r["target"] for r in standin.requests]
    return standin.requests[0]


def anthropic_body(model, system, max_tokens=4096):
    return {"model": model, "max_tokens": max_tokens, "system": system,
            "messages": [{"role": "user", "content": PROMPT}]}


def openai_body(model, system, max_tokens=4096, temperature=None):
    body = {"model": model, "messages": [{"role": "system", "content": system}, {"role": "user", "content": PROMPT}],
            "max_completion_tokens": max_tokens}
    if temperature is not None:
        body["temperature"] = temperature
    return body


def gemini_body(system, max_output):
    return {"contents": [{"role": "user", "parts": [{"text": system + "\n\n" + PROMPT}]}],
            "generationConfig": {"maxOutputTokens": max_output, "temperature": 0.7}}


@pytest.mark.parametrize("client_forms", [True, False], ids=["client", "plain"])
@pytest.mark.parametrize("system", ["", "Be terse."])
def test_anthropic_request_and_reply(probe, standin, client_forms, system):
    config = {"api_url": standin.url("/v1/messages"), "api_key": "sk-ant-1"}
    out = call(probe, "anthropic", config, "anthropic", system_prompt=system, client_forms=client_forms)
    assert out == REPLY
    req = only(standin)
    assert req["target"] == "/v1/messages"
    assert header_lines(req) == [("x-api-key", "sk-ant-1"), ("anthropic-version", "2023-06-01"),
                                 ("Content-Type", "application/json")]
    assert req["body"] == json.dumps(anthropic_body("ok", system or DEFAULT_SYSTEM)).encode()


@pytest.mark.parametrize("client_forms,limits,temperature", [
    (True, None, 0.7), (True, {"timeout_seconds": 5.0, "sdk_retries": 0, "max_candidates": 1}, None),
    (False, None, None)], ids=["client", "client-limited", "plain"])
def test_openai_request_and_reply(probe, standin, client_forms, limits, temperature):
    config = {"api_url": standin.url("/v1/chat/completions"), "api_key": "sk-1"}
    out = call(probe, "openai", config, "openai", model="gpt-x", max_tokens=777, client_forms=client_forms,
               api_limits=limits, direct_api=limits is not None)
    assert out == REPLY
    req = only(standin)
    assert req["target"] == "/v1/chat/completions"
    assert header_lines(req) == [("Authorization", "Bearer sk-1"), ("Content-Type", "application/json")]
    assert req["body"] == json.dumps(openai_body("gpt-x", DEFAULT_SYSTEM, 777, temperature)).encode()


def test_plain_forms_match_urllib_byte_for_byte(probe, standin):
    """Python's urllib posting the same JSON sends the same body bytes and header values."""
    config = {"api_url": standin.url("/v1/chat/completions"), "api_key": "sk-1"}
    call(probe, "openai", config, "openai", model="gpt-x", client_forms=False)
    body = json.dumps(openai_body("gpt-x", DEFAULT_SYSTEM)).encode()
    req = urllib.request.Request(config["api_url"], data=body, method="POST",
                                 headers={"Authorization": "Bearer sk-1", "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as resp:
        json.loads(resp.read())
    ours, theirs = standin.requests
    assert ours["body"] == theirs["body"]
    lower = lambda e: {k.lower(): v for k, v in e["raw_headers"]}  # noqa: E731
    for name in ("authorization", "content-type", "content-length", "host"):
        assert lower(ours)[name] == lower(theirs)[name]


def test_openai_client_base_url_and_plain_full_url(probe, standin):
    """The client form strips "/chat/completions" for its base URL and adds it back; the
    plain form posts to the URL exactly, path and query included."""
    config = {"api_url": standin.url("/v1/chat/completions/?tag=1"), "api_key": "k"}
    call(probe, "openai", config, "openai", client_forms=False)
    assert standin.requests[-1]["target"] == "/v1/chat/completions/?tag=1"
    config = {"api_url": standin.url("/proxy/v1/chat/completions"), "api_key": "k"}
    call(probe, "openai", config, "openai")
    assert standin.requests[-1]["target"] == "/proxy/v1/chat/completions"


@pytest.mark.parametrize("client_forms", [True, False], ids=["client", "plain"])
def test_openai_none_content_passes_through(probe, standin, client_forms):
    config = {"api_url": standin.url("/v1/chat/completions"), "api_key": "k"}
    assert call(probe, "openai", config, "openai", model="null-content", client_forms=client_forms) is None


def test_empty_key_sends_bare_bearer(probe, standin, clean_net):
    clean_net.delenv("NO_SUCH_KEY_VAR", raising=False)
    config = {"api_url": standin.url("/v1/chat/completions"), "env_key": "NO_SUCH_KEY_VAR"}
    call(probe, "openai", config, "openai", client_forms=False)
    assert ("Authorization", "Bearer ") in header_lines(only(standin))


def test_env_key_is_read(probe, standin, clean_net):
    clean_net.setenv("STANDIN_KEY_VAR", "from-env")
    config = {"api_url": standin.url("/v1/messages"), "env_key": "STANDIN_KEY_VAR"}
    call(probe, "anthropic", config, "anthropic")
    assert ("x-api-key", "from-env") in header_lines(only(standin))


@pytest.mark.parametrize("max_tokens,client_max,rest_max", [(120, 1024, 120), (8192, 8192, 8192)])
def test_gemini_forms(probe, standin, max_tokens, client_max, rest_max):
    url = standin.url("/v1beta/models/gemini-x:generateContent")
    out = call(probe, "gemini", {"api_url": url, "api_key": "AIza-1"}, "google", model="ok", max_tokens=max_tokens)
    assert out == REPLY
    req = standin.requests[-1]
    assert req["target"] == "/v1beta/models/gemini-x:generateContent"
    assert header_lines(req) == [("x-goog-api-key", "AIza-1"), ("Content-Type", "application/json")]
    assert req["body"] == json.dumps(gemini_body(DEFAULT_SYSTEM, client_max)).encode()

    out = call(probe, "gemini", {"api_url": url, "api_key": "AIza-1"}, "google", model="ok", max_tokens=max_tokens,
               client_forms=False)
    assert out == REPLY
    req = standin.requests[-1]
    assert req["target"] == "/v1beta/models/gemini-x:generateContent?key=AIza-1"
    assert header_lines(req) == [("Content-Type", "application/json")]
    assert req["body"] == json.dumps(gemini_body(DEFAULT_SYSTEM, rest_max)).encode()


def test_gemini_rest_without_key_and_same_url_for_every_candidate(probe, standin):
    url = standin.url("/v1beta/models/pinned:generateContent")
    for model in ("cand-a", "cand-b"):
        call(probe, "gemini", {"api_url": url}, "google", model=model, client_forms=False)
    assert [r["target"] for r in standin.requests] == ["/v1beta/models/pinned:generateContent"] * 2


def test_client_forms_reach_vendor_base_variables(probe, standin, clean_net):
    """Without api_url the client forms use the vendors' standard base-URL variables."""
    clean_net.setenv("ANTHROPIC_BASE_URL", standin.url("/"))
    clean_net.setenv("GOOGLE_GEMINI_BASE_URL", standin.url(""))
    assert call(probe, "anthropic", {"api_key": "k"}, "anthropic") == REPLY
    assert call(probe, "gemini", {"api_key": "k"}, "google", model="gemini-2.5-pro") == REPLY
    assert [r["target"] for r in standin.requests] == [
        "/v1/messages", "/v1beta/models/gemini-2.5-pro:generateContent"]


@pytest.mark.parametrize("model,normal,limited", [
    ("tools-only", "[Claude returned no text block]", "[error: bounded API returned no usable text]"),
    ("empty", "[Claude returned no text block]", "[error: bounded API returned no usable text]"),
    ("blank", " ok ", " ok "),
    ("two-blocks", "one two", "one two"),
])
def test_anthropic_text_blocks(probe, standin, model, normal, limited):
    config = {"api_url": standin.url("/v1/messages"), "api_key": "k"}
    assert call(probe, "anthropic", config, "anthropic", model=model) == normal
    assert call(probe, "anthropic", config, "anthropic", model=model, client_forms=False) == (
        normal if model != "blank" else " ok ")
    limits = {"timeout_seconds": 5.0, "sdk_retries": 0, "max_candidates": 1}
    assert call(probe, "anthropic", config, "anthropic", model=model, api_limits=limits, direct_api=True) == limited


@pytest.mark.parametrize("fmt", ["anthropic", "openai"])
def test_limits_without_client_form_send_nothing(probe, standin, fmt):
    limits = {"timeout_seconds": 5.0, "sdk_retries": 0, "max_candidates": 1}
    out = call(probe, fmt, {"api_url": standin.url("/v1/messages"), "api_key": "k"}, fmt, api_limits=limits,
               direct_api=True, client_forms=False)
    assert out == "[bounded API SDK unavailable; no fallback attempted]"
    assert standin.requests == []


@pytest.mark.parametrize("fmt", ["muse_cli", "copilot_cli", "some-gateway", ""])
def test_unlisted_formats_use_the_openai_compatible_adapter(probe, standin, fmt):
    config = {"api_url": standin.url("/gw/v1/chat/completions"), "api_key": "k"}
    assert call(probe, "seat", config, fmt, direct_api=True) == REPLY
    assert only(standin)["target"] == "/gw/v1/chat/completions"
    assert "messages" in only(standin)["json"]
