"""Failures of the API seats become sentinels: the normal mapping, the bounded mapping, and
transport failures with urllib's own texts."""
import json
import logging
import socket
import urllib.error
import urllib.request

import pytest

from api_fixtures import LONG_TEXT, QUOTA_TEXT, clean_net, standin  # noqa: F401

LIMITS = {"timeout_seconds": 5.0, "sdk_retries": 0, "max_candidates": 1}


def openai(probe, standin, model, name="Seat", **kw):
    config = {"api_url": standin.url("/v1/chat/completions"), "api_key": "sk-secret-1", "name": name}
    return probe.api_call(kw.pop("model_id", "seat"), config, "hi", effective_model=model, fmt="openai", **kw)


def urllib_error_text(url, body=b"{}"):
    """What Python's urllib says for the same POST."""
    try:
        with urllib.request.urlopen(urllib.request.Request(url, data=body, method="POST"), timeout=10) as r:
            return json.loads(r.read())
    except Exception as e:  # noqa: BLE001 - any failure's text is what is compared
        return f"{type(e).__name__}: {e}"


@pytest.mark.parametrize("model,expected", [
    ("quota", "[Seat error: Error code: 429 - {'error': {'message': '" + QUOTA_TEXT
     + "', 'type': 'invalid_request_error', 'param': None, 'code': None}}]"),
    ("unauthorized", "[Seat error: Error code: 401 - {'error': {'message': 'invalid x-api-key', "
     "'type': 'invalid_request_error', 'param': None, 'code': None}}]"),
    ("malformed", "[Seat error: Data returned by API invalid for expected schema.]"),
    ("empty", "[Seat error: list index out of range]"),
])
def test_client_form_error_texts(probe, standin, model, expected):
    assert openai(probe, standin, model) == expected


@pytest.mark.parametrize("model,kind", [
    ("quota", "HTTPError"), ("forbidden", "HTTPError"), ("overloaded", "HTTPError"),
    ("malformed", "JSONDecodeError"), ("reset", "ConnectionResetError"), ("empty", "IndexError"),
])
def test_plain_form_errors_are_urllibs(probe, standin, model, kind):
    """The plain form fails with the text Python's urllib and json give for the same reply."""
    out = openai(probe, standin, model, client_forms=False)
    url = standin.url("/v1/chat/completions")
    theirs = urllib_error_text(url, json.dumps({"model": model}).encode())
    if model == "empty":
        try:
            theirs["choices"][0]
        except IndexError as e:
            theirs = f"IndexError: {e}"
    assert theirs.startswith(kind + ": ")
    assert out == "[" + ("Seat error: " + theirs.split(": ", 1)[1]).strip() + "]"


def test_connection_refused_matches_urllib(probe, clean_net):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    url = f"http://127.0.0.1:{port}/v1/chat/completions"
    theirs = urllib_error_text(url)
    assert theirs == "URLError: <urlopen error [Errno 111] Connection refused>"
    config = {"api_url": url, "api_key": "k", "name": "Seat"}
    out = probe.api_call("seat", config, "hi", effective_model="m", client_forms=False)
    assert out == "[Seat error: <urlopen error [Errno 111] Connection refused>]"
    out = probe.api_call("seat", config, "hi", effective_model="m")
    assert out == "[Seat error: Connection error: <urlopen error [Errno 111] Connection refused>]"
    out = probe.api_call("seat", config, "hi", effective_model="m", api_limits=LIMITS, direct_api=True)
    assert out == "[bounded API connection_failed [APIConnectionError]; no retry attempted]"


@pytest.mark.parametrize("model,prefix,body_cut", [
    ("credit", "[Seat credit-exhausted: Error code: 400 - ", True),
    ("usage", "[Seat credit-exhausted: Error code: 429 - ", True),
    ("drift", "[Seat schema-drift: Error code: 422 - ", True),
    ("long-error", "[Seat error: Error code: 400 - ", False),
])
def test_marker_rules_cut_to_200(probe, standin, model, prefix, body_cut):
    out = openai(probe, standin, model)
    assert out.startswith(prefix)
    message = out[len("[Seat "):-1].split(": ", 1)[1]
    if body_cut:
        assert len(message) == 200
    else:
        assert LONG_TEXT in message and len(message) > 300  # carried whole, under the sentinel's own cut


def test_credits_and_deserialize_gives_credit_exhausted(probe, standin):
    out = openai(probe, standin, "credits-deserialize")
    assert out.startswith("[Seat credit-exhausted: ") and "schema-drift" not in out


@pytest.mark.parametrize("model,expected", [
    ("usage", "[DeepSeek credit-exhausted: RateLimitError]"),
    ("quota", "[DeepSeek error: RateLimitError]"),
    ("drift", "[DeepSeek schema-drift: UnprocessableEntityError]"),
])
def test_deepseek_shows_only_the_kind(probe, standin, model, expected):
    assert openai(probe, standin, model, name="DeepSeek", model_id="deepseek") == expected


def test_name_defaults_to_seat_id(probe, standin):
    config = {"api_url": standin.url("/v1/chat/completions"), "api_key": "k"}
    out = probe.api_call("my-seat", config, "hi", effective_model="forbidden", client_forms=False)
    assert out == "[my-seat error: HTTP Error 403: Forbidden]"


@pytest.mark.parametrize("client_forms", [True, False], ids=["client", "plain"])
@pytest.mark.parametrize("fmt,path", [("openai", "/v1/chat/completions"), ("anthropic", "/v1/messages"),
                                      ("google", "/v1beta/models/echo-key:generateContent")])
def test_echoed_key_never_reaches_sentinel_or_log(probe, standin, caplog, fmt, path, client_forms):
    caplog.set_level(logging.DEBUG)
    key = "sk-live-SECRET-42"
    config = {"api_url": standin.url(path), "api_key": key, "name": "Seat"}
    out = probe.api_call("seat", config, "hi", effective_model="echo-key", fmt=fmt, client_forms=client_forms)
    assert out.startswith("[Seat error: ")
    assert key not in out and "SECRET" not in out
    assert standin.url("") not in out  # no request URL either (the REST form's carries the key)
    assert all(key not in r.getMessage() for r in caplog.records)
    if client_forms:
        assert "invalid key *** was given" in out


def test_unknown_url_type_does_not_show_the_url(probe, clean_net):
    out = probe.api_call("seat", {"api_url": "", "api_key": "AIza-key"}, "hi", effective_model="m", fmt="google",
                         client_forms=False)
    assert out == "[seat error: unknown url type: the URL names no scheme]"
    out = probe.api_call("seat", {"api_url": "", "api_key": "sk-1"}, "hi", effective_model="m", client_forms=False)
    assert out == "[seat error: unknown url type: '']"
    out = probe.api_call("seat", {"api_url": "ftp://h/x", "api_key": "sk-1"}, "hi", effective_model="m",
                         client_forms=False)
    assert out == "[seat error: <urlopen error unknown url type: ftp>]"


@pytest.mark.parametrize("client_forms,expected", [
    (False, "[seat error: Invalid header value]"),
    (True, "[seat error: Connection error: Invalid header value]")])
def test_header_injection_is_refused_without_showing_the_key(probe, standin, client_forms, expected):
    config = {"api_url": standin.url("/v1/messages"), "api_key": "abc\r\nX-Evil: 1"}
    out = probe.api_call("seat", config, "hi", effective_model="ok", fmt="anthropic", client_forms=client_forms)
    assert out == expected
    assert standin.requests == []


@pytest.mark.parametrize("model,expected", [
    ("quota", "quota_exhausted (HTTP 429) [RateLimitError]"),
    ("unauthorized", "authentication_failed (HTTP 401) [AuthenticationError]"),
    ("forbidden", "permission_denied (HTTP 403) [PermissionDeniedError]"),
    ("missing", "model_unavailable (HTTP 404) [NotFoundError]"),
    ("drift", "invalid_request (HTTP 422) [UnprocessableEntityError]"),
    ("server-error", "provider_error (HTTP 500) [InternalServerError]"),
    ("overloaded", "provider_error (HTTP 529) [InternalServerError]"),
    ("credit", "quota_exhausted (HTTP 400) [BadRequestError]"),
    ("malformed", "schema_error (HTTP 200) [APIResponseValidationError]"),
    ("echo-key", "invalid_request (HTTP 400) [BadRequestError]"),
    ("empty", "request_failed"),
])
def test_bounded_mapping_from_the_stand_in(probe, standin, model, expected):
    out = openai(probe, standin, model, api_limits=LIMITS, direct_api=True)
    assert out == f"[bounded API {expected}; no retry attempted]"


def test_bounded_time_out_uses_the_contract(probe, standin):
    import time
    start = time.monotonic()
    out = openai(probe, standin, "hang", api_limits=dict(LIMITS, timeout_seconds=1.0), direct_api=True)
    assert out == "[bounded API timeout [APITimeoutError]; no retry attempted]"
    assert time.monotonic() - start < 3
