"""_call_model end to end with a replaced backend: the test switch, request scrubbing, the
panelist preambles, route holds, held candidates, holds by failure kind and the fallback
record."""
import json
import logging

import pytest

from seat_call_support import Backend, seat_env  # noqa: F401  (fixture)

API_SEAT = {"format": "openai", "api_url": "https://api.example.test/v1", "api_key": "k-1",
            "model_candidates": ["a", "b"]}
GUARD_TEXT = " skipped under INTERNAL_PYTEST_GUARD=1 \u2014 mock _call_model to test deliberation flows"
QUOTA_WALL = "[error: 429 rate limit: quota exhausted for this account]"


@pytest.fixture
def backend(deliberation, monkeypatch, seat_env):
    def install(**replies):
        b = Backend(replies)
        monkeypatch.setattr(deliberation, "_call_model_single", b)
        return b
    return install


def route_of(deliberation, config):
    return deliberation._account_route_key("seat", config)


def test_test_switch_comes_before_everything(deliberation, backend, monkeypatch):
    b = backend()
    monkeypatch.setenv("INTERNAL_PYTEST_GUARD", "1")
    called = []
    monkeypatch.setattr(deliberation, "_call_api_with_limits", lambda *a, **k: called.append(a), raising=False)
    for limits in (None, {"timeout_seconds": 5, "sdk_retries": 0, "max_candidates": 1}):
        assert deliberation._call_model("grok", API_SEAT, "q", api_limits=limits) == "[grok" + GUARD_TEXT + "]"
    assert b.calls == [] and called == []
    monkeypatch.setenv("INTERNAL_PYTEST_GUARD", "true")
    assert deliberation._call_model("grok", API_SEAT, "q") == "answer"


def test_no_path_access_scrubs_both_texts_or_refuses(deliberation, backend, monkeypatch):
    b = backend()
    monkeypatch.setattr(deliberation, "_provider_request_scrub", lambda *t: [x.upper() for x in t])
    seat = dict(API_SEAT, no_path_access=True)
    deliberation._call_model("grok", seat, "question", "sys", panelist_mode=False)
    assert (b.calls[0]["prompt"], b.calls[0]["system_prompt"]) == ("QUESTION", "SYS")

    def unavailable(*texts):
        raise ValueError("provider request scrubber unavailable")
    monkeypatch.setattr(deliberation, "_provider_request_scrub", unavailable)
    assert deliberation._call_model("grok", seat, "q") == "[provider request scrubber unavailable]"
    assert len(b.calls) == 1


CODEX = {"backend": "cli", "format": "codex_cli", "cli_command": "codex"}
CLAUDE = {"backend": "cli", "format": "codex_cli", "cli_command": "claude", "codex_path": "/usr/bin/codex"}


@pytest.mark.parametrize("config, kwargs, expected", [
    (CODEX, {}, "_CODEX_READ_ONLY_PANELIST_PREAMBLE"),
    (CLAUDE, {}, "_READ_ONLY_PANELIST_PREAMBLE"),
    ({"backend": "cli", "format": "gemini_cli"}, {}, "_READ_ONLY_PANELIST_PREAMBLE"),
    (dict(CODEX, no_path_access=True), {}, "_NO_TOOLS_PANELIST_PREAMBLE"),
    (dict(CODEX, no_path_access=True), {"allow_mcp": True}, None),
    ({"backend": "api", "format": "codex_cli", "cli_command": "codex"}, {}, "_NO_TOOLS_PANELIST_PREAMBLE"),
    (API_SEAT, {}, "_NO_TOOLS_PANELIST_PREAMBLE"),
    (API_SEAT, {"allow_mcp": True}, None),
    (dict(API_SEAT, _api_file_snapshot={"files": 1}), {}, None),
    (CODEX, {"panelist_mode": False}, None),
])
def test_preamble_table(deliberation, backend, monkeypatch, config, kwargs, expected):
    monkeypatch.setattr(deliberation, "_provider_request_scrub", lambda *t: list(t))
    b = backend()
    deliberation._call_model("seat", config, "q", "SYSTEM", **kwargs)
    preamble = getattr(deliberation, expected) if expected else ""
    assert b.calls[0]["system_prompt"] == preamble + "SYSTEM"


def test_preamble_texts_and_absent_system_prompt(deliberation, backend):
    b = backend()
    for name in ("_NO_TOOLS_PANELIST_PREAMBLE", "_READ_ONLY_PANELIST_PREAMBLE", "_CODEX_READ_ONLY_PANELIST_PREAMBLE"):
        text = getattr(deliberation, name)
        assert text.startswith("OPERATING CONSTRAINT: ") and text.endswith(".\n\n") and "VERDICT:" in text
    assert "NON-ANSWER \u2014 costing your vote" in deliberation._NO_TOOLS_PANELIST_PREAMBLE
    for system in (None, ""):
        deliberation._call_model("grok", API_SEAT, "q", system)
        assert b.calls[-1]["system_prompt"] == deliberation._NO_TOOLS_PANELIST_PREAMBLE


@pytest.mark.parametrize("config, expected", [
    ({"model": "m"}, ["m"]),
    ({"model": "m", "model_candidates": []}, ["m"]),
    ({"model": "m", "model_candidates": ["", None]}, ["m"]),
    ({}, [""]),
    ({"model_candidates": ["", "x", None, "y"]}, ["x", "y"]),
])
def test_candidate_list(deliberation, backend, config, expected, seat_env):
    b = backend(x="[error: model does not exist]")
    deliberation._call_model("seat", config, "q")
    assert b.tried() == expected
    assert all(c["direct_api"] is False and c["max_tokens"] == 4096 and c["allow_mcp"] is False for c in b.calls)
    assert "api_limits" not in b.calls[0]


def test_held_candidate_is_skipped_and_the_fallback_recorded(deliberation, backend, seat_env):
    deliberation._mark_model_unavailable("seat", "a", hold_seconds=600)
    b = backend()
    assert deliberation._call_model("seat", API_SEAT, "q") == "answer"
    assert b.tried() == ["b"]
    (line,) = seat_env.log_lines()
    assert list(line) == ["ts", "cli_command", "event", "served_model", "primary_model", "state", "reason"]
    assert {k: v for k, v in line.items() if k != "ts"} == {
        "cli_command": "seat", "event": "candidate_fallback_served", "served_model": "b", "primary_model": "a",
        "state": "ok", "reason": "primary unavailable"}
    assert "seat:a" in seat_env.cache()


def test_every_candidate_held_tries_them_all_in_order(deliberation, backend, seat_env):
    for m in ("a", "b"):
        deliberation._mark_model_unavailable("seat", m, hold_seconds=600)
    b = backend(a="[error: model_not_found]")
    assert deliberation._call_model("seat", API_SEAT, "q") == "answer"
    assert b.tried() == ["a", "b"]
    assert "seat:b" not in seat_env.cache() and "seat:a" in seat_env.cache()


def test_quota_wall_holds_model_and_route_and_next_call_is_refused(deliberation, backend, seat_env, caplog):
    b = backend(a=QUOTA_WALL, b=QUOTA_WALL)
    caplog.set_level(logging.INFO, logger="kestrow.deliberation")
    assert deliberation._call_model("seat", API_SEAT, "q") == QUOTA_WALL
    assert b.tried() == ["a", "b"]  # the route hold takes effect from the next call
    seconds, reason = deliberation.unavailable_hold_seconds(QUOTA_WALL)
    assert f"availability hold {seconds}s ({reason}) for seat:a" in caplog.text
    cache = seat_env.cache()
    route = "route:" + route_of(deliberation, API_SEAT)
    assert cache[route] == pytest.approx(cache["seat:a"], abs=1) == pytest.approx(cache["seat:b"], abs=1)

    until = deliberation._get_account_route_unavailable_until(route_of(deliberation, API_SEAT))
    assert isinstance(until, float) and until == cache[route]
    other_seat = dict(API_SEAT, model_candidates=["z"])
    reply = deliberation._call_model("other", other_seat, "q")
    assert reply == (f"[other cached unavailable: account route {route_of(deliberation, API_SEAT)} "
                     f"quota-exhausted until {until!r}; skipped without provider call]")
    assert b.tried() == ["a", "b"]


def test_route_hold_without_end_reads_inf(deliberation, backend, seat_env):
    backend()
    route = route_of(deliberation, API_SEAT)
    seat_env.cache_file.write_text(json.dumps({"route:" + route: "inf"}))
    reply = deliberation._call_model("seat", API_SEAT, "q")
    assert reply.endswith("quota-exhausted until inf; skipped without provider call]")


def test_missing_model_holds_only_the_model(deliberation, backend, seat_env):
    b = backend(a="[error: model gpt-x does not exist]")
    assert deliberation._call_model("seat", API_SEAT, "q") == "answer"
    assert b.tried() == ["a", "b"]
    assert list(seat_env.cache()) == ["seat:a"]


def test_gemini_timeout_returns_at_once_and_changes_no_hold(deliberation, backend, seat_env):
    deliberation._mark_model_unavailable("seat", "x", hold_seconds=600)
    before = seat_env.cache()
    timeout = "[gemini CLI timed out after 45s]"
    b = backend(a=timeout)
    assert deliberation._call_model("seat", API_SEAT, "q") == timeout
    assert b.tried() == ["a"] and seat_env.cache() == before


def test_an_error_that_is_no_unavailability_is_served_and_clears_holds(deliberation, backend, seat_env):
    route = route_of(deliberation, API_SEAT)
    deliberation._mark_model_unavailable("seat", "a", hold_seconds=5)
    deliberation._mark_model_unavailable("seat", "b", hold_seconds=5)
    seat_env.cache_file.write_text(json.dumps(dict(seat_env.cache(), **{"route:" + route: 1.0})))
    b = backend(a="[codex timed out after 600s]")
    assert deliberation._call_model("seat", API_SEAT, "q") == "[codex timed out after 600s]"
    assert b.tried() == ["a"]
    assert seat_env.cache() == {"seat:b": pytest.approx(seat_env.cache()["seat:b"])}
    assert seat_env.log_lines() == []  # the primary served: no fallback line


def test_every_candidate_unavailable_returns_the_last_reply(deliberation, backend, seat_env):
    backend(a="[error: 403 region not available]", b="[error: permission denied 403]")
    assert deliberation._call_model("seat", API_SEAT, "q") == "[error: permission denied 403]"
    assert set(seat_env.cache()) == {"seat:a", "seat:b"}  # a region refusal is no quota wall


def test_execution_limits_leave_for_the_hard_limited_path(deliberation, backend, monkeypatch, seat_env):
    b = backend()
    seen = []

    def limited(model_id, config, prompt, system_prompt, **kwargs):
        seen.append((model_id, prompt, system_prompt, kwargs))
        return "[error: bounded API worker failed]"
    monkeypatch.setattr(deliberation, "_call_api_with_limits", limited, raising=False)
    limits = {"timeout_seconds": 5, "sdk_retries": 0, "max_candidates": 1}
    reply = deliberation._call_model("seat", API_SEAT, "q", "S", direct_api=True, max_tokens=10, api_limits=limits)
    assert reply == "[error: bounded API worker failed]" and b.calls == []
    (model_id, prompt, system_prompt, kwargs), = seen
    assert system_prompt == deliberation._NO_TOOLS_PANELIST_PREAMBLE + "S"
    assert kwargs == {"direct_api": True, "max_tokens": 10, "allow_mcp": False, "api_limits": limits}
    assert seat_env.cache() == {}


def test_backend_exception_reaches_the_caller(deliberation, monkeypatch, seat_env):
    def broken(*a, **k):
        raise RuntimeError("adapter bug")
    monkeypatch.setattr(deliberation, "_call_model_single", broken)
    with pytest.raises(RuntimeError, match="adapter bug"):
        deliberation._call_model("seat", API_SEAT, "q")


def test_a_failing_route_key_disables_the_route_steps(deliberation, backend, monkeypatch, seat_env):
    def broken(model_id, config):
        raise RuntimeError("quota groups unavailable")
    monkeypatch.setattr(deliberation, "_account_route_key", broken)
    b = backend(a=QUOTA_WALL)
    assert deliberation._call_model("seat", API_SEAT, "q") == "answer"
    assert b.tried() == ["a", "b"]
    assert list(seat_env.cache()) == ["seat:a"]  # the model is held, no route is


def test_a_failing_route_mark_is_swallowed(deliberation, backend, monkeypatch, seat_env):
    def broken(*a, **k):
        raise OSError("cache unwritable")
    monkeypatch.setattr(deliberation, "_mark_account_route_unavailable", broken)
    monkeypatch.setattr(deliberation, "_mark_account_route_available", broken)
    backend(a=QUOTA_WALL)
    assert deliberation._call_model("seat", API_SEAT, "q") == "answer"


def test_a_config_that_is_no_map_reads_as_empty(deliberation, backend, seat_env):
    b = backend()
    assert deliberation._call_model("seat", ["not", "a", "map"], "q") == "answer"
    assert b.tried() == [""]
