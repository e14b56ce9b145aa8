"""model_availability_status and the account route key through the real module, in a
fresh interpreter whose HOME holds a models file and an availability cache."""
import hashlib
import json
import time

import pytest

from conftest import run_python

PANEL = {
    "claude": {"model": "claude-sonnet", "backend": "cli", "cli_path": "/usr/local/bin/claude", "enabled": True},
    "agy-pro": {"model": "gemini-3-pro", "backend": "cli", "cli_path": "/usr/local/bin/agy", "enabled": True},
    "agy-opus": {"model": "claude-opus", "backend": "cli", "cli_command": "antigravity", "enabled": True},
    "gpt": {"model": "gpt-4o", "model_candidates": ["gpt-5", "gpt-4o"], "api_url": "https://api.example/v1",
            "api_key": "sk-shared-key", "enabled": True},
    "gpt-mini": {"model": "gpt-4o-mini", "api_url": " HTTPS://API.EXAMPLE/v1 ", "api_key": "sk-shared-key",
                 "enabled": False},
    "grok": {"model": "grok-4.3", "env_key": "KD_TEST_GROK_KEY", "enabled": True},
}

REPORT = """
import json, sys
{prelude}
import ai.deliberation as d
status = d.model_availability_status(now={now!r})
routes = {{seat: d._account_route_key(seat, cfg) if {with_routes} else None
          for seat, cfg in d.get_models_config().items()}}
print(json.dumps({{"status": status, "routes": routes}}))
"""


def write_home(home, cache=None, panel=PANEL):
    data = home / ".kestrow"
    data.mkdir(parents=True, exist_ok=True)
    (data / "models.json").write_text(json.dumps(panel))
    if cache is not None:
        (data / "model_availability.json").write_text(json.dumps(cache))
    return data


def report(host_root, home, now, prelude="", with_routes=True, env=None):
    code = REPORT.format(prelude=prelude, now=now, with_routes=with_routes)
    base = {"HOME": str(home), "KD_TEST_GROK_KEY": None}
    base.update(env or {})
    r = run_python(host_root, code, env=base)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def digest(key):
    return hashlib.sha256(key.encode()).hexdigest()[:12]


def test_empty_cache_lists_every_seat_free(host_root, tmp_path):
    home = tmp_path / "home"
    write_home(home)
    out = report(host_root, home, now=1000)
    status = out["status"]
    assert list(status) == ["models", "now", "ttl_seconds"]
    assert status["now"] == 1000.0 and status["ttl_seconds"] == 3600
    assert list(status["models"]) == list(PANEL)
    for seat, entry in status["models"].items():
        assert list(entry) == ["account_route", "cached_unavailable_until", "route_unavailable_until",
                               "candidates", "unavailable"]
        assert entry["unavailable"] is False and entry["cached_unavailable_until"] is None
        assert all(v is None for v in entry["candidates"].values())
    assert list(status["models"]["gpt"]["candidates"]) == ["gpt-5", "gpt-4o"]
    assert not (home / ".kestrow" / "model_availability.json").exists()


def test_routes_of_the_panel(host_root, tmp_path):
    home = tmp_path / "home"
    write_home(home)
    routes = report(host_root, home, now=1.0)["routes"]
    assert routes == {
        "claude": "cli:claude-cli",
        "agy-pro": "cli:google-cli:gemini",
        "agy-opus": "cli:google-cli:claude_gpt",
        "gpt": "api:https://api.example/v1:" + digest("sk-shared-key"),
        "gpt-mini": "api:https://api.example/v1:" + digest("sk-shared-key"),
        "grok": "api:xai:nokey:kd_test_grok_key",
    }
    with_key = report(host_root, home, now=1.0, env={"KD_TEST_GROK_KEY": "xai-secret"})["routes"]
    assert with_key["grok"] == "api:xai:" + digest("xai-secret")
    assert "secret" not in json.dumps(with_key) and "sk-shared" not in json.dumps(with_key)


def test_holds_in_the_report(host_root, tmp_path):
    home = tmp_path / "home"
    now = time.time()
    shared = "route:api:https://api.example/v1:" + digest("sk-shared-key")
    cache = {
        "claude:claude-sonnet": now - 3600,        # ended an hour ago
        "gpt:gpt-5": now + 600,                     # first candidate held
        shared: now + 300,                          # the shared API account
        "route:cli:google-cli": now + 900,          # holds both Antigravity partitions
        "grok:grok-4.3": now,                       # ends exactly now: over
    }
    data = write_home(home, cache)
    before = (data / "model_availability.json").read_bytes()
    models = report(host_root, home, now=now)["status"]["models"]

    assert models["claude"]["candidates"] == {"claude-sonnet": now - 3600}
    assert models["claude"]["unavailable"] is False

    gpt = models["gpt"]
    assert gpt["candidates"] == {"gpt-5": now + 600, "gpt-4o": None}
    assert gpt["route_unavailable_until"] == now + 300
    assert gpt["cached_unavailable_until"] == now + 600 and gpt["unavailable"] is True
    # The disabled alias on the same key and endpoint is held with it.
    assert models["gpt-mini"]["route_unavailable_until"] == now + 300
    assert models["gpt-mini"]["unavailable"] is True

    for seat in ("agy-pro", "agy-opus"):
        assert models[seat]["route_unavailable_until"] == now + 900
        assert models[seat]["unavailable"] is True

    assert models["grok"]["candidates"] == {"grok-4.3": now}
    assert models["grok"]["unavailable"] is False
    assert (data / "model_availability.json").read_bytes() == before


def test_without_quota_groups_only_gemini_family_seats_lose_their_route(host_root, tmp_path):
    home = tmp_path / "home"
    now = time.time()
    write_home(home, {"route:cli:google-cli": now + 900, "route:cli:claude-cli": now + 900})
    prelude = "sys.modules['ai.quota_groups'] = None  # the host has no quota groups"
    out = report(host_root, home, now=now, prelude=prelude, with_routes=False)
    models = out["status"]["models"]
    for seat in ("agy-pro", "agy-opus"):
        assert models[seat]["account_route"] == "" and models[seat]["unavailable"] is False
    assert models["claude"]["account_route"] == "cli:claude-cli" and models["claude"]["unavailable"] is True


def test_report_arguments(deliberation, tmp_path, monkeypatch):
    d = deliberation
    monkeypatch.setattr(d, "MODEL_AVAILABILITY_FILE", str(tmp_path / "none.json"))
    calls = []

    def registry():
        calls.append(1)
        return {"a": {"model": "m"}, "b": "not a map"}

    monkeypatch.setattr(d, "get_models_config", registry)
    r = d.model_availability_status(now=True)
    assert r["now"] == 1.0 and calls == [1]
    assert r["models"]["b"]["candidates"] == {}
    assert d.model_availability_status({})["models"] == {}
    assert d.model_availability_status([1, 2])["models"] == {}
    assert calls == [1]  # a given registry is used as it is
    assert isinstance(d.model_availability_status(now="soon")["now"], float)

    def broken():
        raise RuntimeError("no registry")

    monkeypatch.setattr(d, "get_models_config", broken)
    assert d.model_availability_status()["models"] == {}


def test_google_cli_quota_group_gets_the_config_object(deliberation, host_root, monkeypatch):
    import ai.quota_groups as qg
    seen = []

    def lookup(model_id, config):
        seen.append(config)
        return "x"

    monkeypatch.setattr(qg, "antigravity_quota_group", lookup)
    cfg = {"model": "gemini"}
    assert deliberation._google_cli_quota_group("seat", cfg) == "x"
    assert deliberation._google_cli_quota_group("seat") == "x"
    assert seen[0] is cfg and seen[1] is None
    # A group other than the two: the shared key.
    assert deliberation._account_route_key("s", {"backend": "cli", "cli_command": "gemini"}) == "cli:google-cli"


def test_vendor_rule_surface(deliberation):
    d = deliberation
    assert d._vendor_for_model("seat", {"name": "Gemini Pro"}) == "google"
    assert d._vendor_for_model("") == "unknown"
    with pytest.raises(AttributeError):
        d._vendor_for_model(5)
    assert d._account_route_key(5, {}) == "api:5:nokey:noenv"
