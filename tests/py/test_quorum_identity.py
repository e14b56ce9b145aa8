"""Seat identity: vendors, free seats, credential paths and fallback tiers."""
import hashlib

import pytest


@pytest.mark.parametrize("seat, config, vendor", [
    ("claude", {"format": "codex_cli"}, "anthropic"),
    ("my-seat", {"model": "gpt-4o"}, "openai"),
    ("openrouter", {"model": "openai/gpt-4o", "format": "openai"}, "openai"),
    ("Local-LLama", None, "local-llama"),
    ("", None, "unknown"),
    (None, {}, "unknown"),
    ("vertex-claude", None, "anthropic"),
    ("deepseek-chat", None, "deepseek"),
    ("my-deepseek", None, "my-deepseek"),
    ("muse-spark", None, "meta"), ("my-muse-spark", None, "meta"), ("meta-llama", None, "meta"),
    ("copilot", None, "openai"), ("grok-code-fast", None, "xai"), ("xai-grok", None, "xai"),
    ("antigravity", None, "google"),
    ("seat", {"format": "gemini_cli"}, "google"), ("seat", {"format": "deepseek"}, "seat"),
    ("seat", {"name": "Claude Opus"}, "anthropic"),
])
def test_vendor(deliberation, seat, config, vendor):
    assert deliberation._vendor_for_model(seat, config) == vendor


@pytest.mark.parametrize("config, free", [
    ({"backend": "cli"}, True), ({"backend": " CLI "}, True), ({"auth_mode": "chat_login", "backend": "api"}, True),
    ({"backend": "api"}, False), ({}, False), (None, False), ("cli", False),
])
def test_free_seat(deliberation, config, free):
    assert deliberation._is_free_cli_backend(config) is free


def fingerprint(key):
    return hashlib.sha256(key.encode()).hexdigest()[:12]


@pytest.mark.parametrize("seat, config, key", [
    ("claude", {"backend": "cli", "cli_path": "/usr/local/bin/claude"}, "cli:claude"),
    ("c", {"backend": "cli", "command": "codex"}, "cli:codex"),
    ("seat-x", {"backend": "cli"}, "cli:seat-x"),
    ("s", {"auth_mode": "chat_login", "backend": "api", "command": " /opt/x/gemini "}, "cli:gemini"),
    ("s", {"backend": "cli", "cli_path": "/usr/bin/"}, "cli:/usr/bin/"),
    ("s", {"api_url": " HTTPS://API.X.AI/v1 "}, "api:https://api.x.ai/v1:nokey"),
    ("s", {"api_url": "https://a", "api_key": "sk-secret"}, "api:https://a:" + fingerprint("sk-secret")),
    ("s", {"api_key": " k\u00e9y "}, "api::" + fingerprint(" k\u00e9y ")),
    ("s", None, "api::nokey"),
])
def test_auth_path_key(deliberation, seat, config, key):
    got = deliberation._auth_path_key(seat, config)
    assert got == key
    assert "secret" not in got


def test_distinct_auth_paths(deliberation):
    d = deliberation
    configs = {
        "a": {"backend": "cli", "cli_path": "/usr/bin/claude"},
        "b": {"backend": "cli", "command": "claude"},
        "c": {"api_url": "https://x", "api_key": "k1"},
        "d": {"api_url": "https://X", "api_key": "k1"},
        "e": {"api_url": "https://x/", "api_key": "k1"},
        "f": {"api_url": "https://x", "api_key": "k2"},
    }
    assert d._distinct_auth_paths(["a", "b"], configs) == 1
    assert d._distinct_auth_paths(["c", "d"], configs) == 1
    assert d._distinct_auth_paths(["c", "e", "f"], configs) == 3
    assert d._distinct_auth_paths(["m1", "m2", "m3"], configs) == 1          # all "api::nokey"
    assert d._distinct_auth_paths(iter(["a", "c"]), configs) == 2
    assert d._distinct_auth_paths(configs, configs) == 4
    assert d._distinct_auth_paths([], configs) == 0


@pytest.mark.parametrize("config, tier", [
    ({"backend": "api", "fallback_tier": 0}, 0), ({"fallback_tier": 2}, 2), ({"backend": "cli", "fallback_tier": 5}, 5),
    ({"fallback_tier": True}, 1), ({"fallback_tier": -1}, 1), ({"fallback_tier": 2.0}, 1), ({"fallback_tier": "1"}, 1),
    ({"backend": "cli", "fallback_tier": True}, 0), ({"backend": "cli"}, 0), ({}, 1), (None, 1),
    ({"fallback_tier": 2 ** 80}, 2 ** 80),
])
def test_fallback_tier(deliberation, config, tier):
    got = deliberation._fallback_tier(config)
    assert got == tier and type(got) is int
