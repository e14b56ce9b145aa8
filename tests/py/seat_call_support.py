"""Shared pieces of the seat-call tests: an isolated availability cache and retry log, and a
replaced single-attempt backend."""
import json

import pytest


@pytest.fixture
def seat_env(deliberation, monkeypatch, tmp_path, home):
    """A fresh cache file and HOME (the retry log), no test switch, the default deadline."""
    cache_path = tmp_path / "availability.json"
    monkeypatch.setattr(deliberation, "MODEL_AVAILABILITY_FILE", str(cache_path))
    monkeypatch.delenv("INTERNAL_PYTEST_GUARD", raising=False)
    monkeypatch.delenv("KESTROW_DELIBERATE_MODEL_TIMEOUT", raising=False)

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
