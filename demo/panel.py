"""The demo panel: three stand-in seat tools of three vendors (anthropic, openai, google) kept
in demo/seats, called as child processes with the prompt on stdin, each under the engine's
per-model deadline. Used by the main job when the machine has no real seats.

`install(d)` points the engine at the demo seats by module name: `get_models_config` gives the
demo panel and `_call_model_bounded` runs a demo seat's tool (other seats go to the real call).
"""
import os
import subprocess

SEATS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seats")


def demo_registry():
    def seat(seat_id, name):
        return {"name": name + " (demo)", "enabled": True, "backend": "cli", "format": "demo_cli",
                "model": seat_id + "-demo", "demo_tool": os.path.join(SEATS_DIR, seat_id + "-demo")}
    return {"claude": seat("claude", "Claude"), "codex": seat("codex", "Codex"), "gemini": seat("gemini", "Gemini")}


def run_demo_seat(config, prompt, deadline):
    name = config.get("name") or "demo seat"
    try:
        done = subprocess.run([config["demo_tool"]], input=prompt, capture_output=True, text=True,
                              timeout=deadline, check=False)
    except subprocess.TimeoutExpired:
        return "[" + name + " timed out after " + str(deadline) + "s]"
    except OSError as e:
        return "[" + name + " error: " + e.strerror + "]"
    if done.returncode != 0:
        return "[" + name + " error: exit status " + str(done.returncode) + "]"
    return done.stdout.strip()


def install(d):
    registry = demo_registry()
    real_call = getattr(d, "_call_model_bounded", None)

    def call_model_bounded(model_id, config, prompt, system_prompt="", **kwargs):
        if isinstance(config, dict) and config.get("demo_tool"):
            return run_demo_seat(config, prompt, float(d.DELIBERATE_MODEL_TIMEOUT_SECONDS))
        return real_call(model_id, config, prompt, system_prompt, **kwargs)

    d.get_models_config = lambda *a, **k: {k2: dict(v) for k2, v in registry.items()}
    d._call_model_bounded = call_model_bounded
    return registry
