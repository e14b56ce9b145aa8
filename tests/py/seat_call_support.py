"""Shared pieces of the seat-call tests: an isolated availability cache and retry log, and
stand-ins for the seat-capability and media operations while the module lacks them."""
import json

import pytest


def codex_seat(config):
    command = str(config.get("cli_command") or "") or str(config.get("codex_path") or "")
    return str(config.get("format") or "") == "codex_cli" and "codex" in command


def file_capable(config):
    return config.get("backend") == "cli" and config.get("format") in (
        "muse_cli", "copilot_cli", "gemini_cli", "codex_cli")


def media(config):
    m = config.get("_media") if isinstance(config, dict) else None
    if not isinstance(m, dict) or config.get("no_path_access"):
        return {}
    return m


def seat_media_dir(config):
    m = media(config)
    return str(m["dir"]) if m.get("delivery") == "file_tools" and m.get("dir") else None


def seat_media_images(config):
    m = media(config)
    return [str(i) for i in m.get("images") or []] if m.get("delivery") == "codex_image_flag" else []


def agy_media_settings(media_dir):
    return {"agentMode": "", "allowNonWorkspaceAccess": False,
            "permissions": {"allow": [f"read_file({media_dir}/**)"],
                            "deny": ["write_file(*)", "command(*)", "mcp(*)"]}}


STAND_INS = {
    "_is_codex_seat": codex_seat,
    "_file_capable_panelist": file_capable,
    "_seat_media_dir": seat_media_dir,
    "_seat_media_images": seat_media_images,
    "_agy_media_settings": agy_media_settings,
}


@pytest.fixture
def seat_env(deliberation, monkeypatch, tmp_path, home):
    """A fresh cache file and HOME (the retry log), no test switch, and the capability and
    media operations of the module (stand-ins where the module has none yet)."""
    cache_path = tmp_path / "availability.json"
    monkeypatch.setattr(deliberation, "MODEL_AVAILABILITY_FILE", str(cache_path))
    monkeypatch.delenv("INTERNAL_PYTEST_GUARD", raising=False)
    monkeypatch.delenv("KESTROW_DELIBERATE_MODEL_TIMEOUT", raising=False)
    for name, fn in STAND_INS.items():
        if not hasattr(deliberation, name):
            monkeypatch.setattr(deliberation, name, fn, raising=False)

    class Env:
        cache_file = cache_path
        retry_log = home / ".kestrow" / "logs" / "deliberation-retries.jsonl"

        @staticmethod
        def cache():
            return json.loads(cache_path.read_text()) if cache_path.exists() else {}

        @staticmethod
        def log_lines():
            if not Env.retry_log.exists():
                return []
            return [json.loads(line) for line in Env.retry_log.read_text().splitlines()]

    return Env


class Backend:
    """A replaced _call_model_single: answers per candidate from a table, records calls."""

    def __init__(self, replies):
        self.replies = replies
        self.calls = []

    def __call__(self, model_id, config, prompt, **kwargs):
        self.calls.append({"model_id": model_id, "config": config, "prompt": prompt, **kwargs})
        reply = self.replies.get(kwargs.get("model_override"), "answer")
        return reply(kwargs) if callable(reply) else reply

    def tried(self):
        return [c["model_override"] for c in self.calls]
