"""The demo panel: three stand-in seat tools of three vendors (anthropic, openai, google) kept
in demo/seats. Each is a codex-format command-line seat whose tool path is the stand-in, so
the engine's own seat call runs it: the deadline thread, the candidate walk, the command-line
runner with its prompt on stdin, scrubbing and classification. Used by the main job when the
machine has no real seats.

`install(d)` gives the engine the demo panel through its module name `get_models_config`.
"""
import os

SEATS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seats")


def demo_registry():
    def seat(seat_id, name):
        return {"name": name + " (demo)", "enabled": True, "backend": "cli", "format": "codex_cli",
                "cli_command": "codex", "codex_path": os.path.join(SEATS_DIR, seat_id + "-demo"),
                "model": seat_id + "-demo"}
    return {"claude": seat("claude", "Claude"), "codex": seat("codex", "Codex"), "gemini": seat("gemini", "Gemini")}


def install(d):
    registry = demo_registry()
    d.get_models_config = lambda *a, **k: {seat_id: dict(cfg) for seat_id, cfg in registry.items()}
    return registry
