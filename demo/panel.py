"""The demo panel: three stand-in seat tools of three vendors (anthropic, openai, google) kept
in demo/seats, called as child processes with the prompt on stdin, each under the engine's
per-model deadline. Used by the main job when the machine has no real seats.

`install(d)` points the engine at the demo seats by module name: `get_models_config` gives the
demo panel and `_call_model_bounded` runs a demo seat's tool (other seats go to the real call).
`stand_in_missing(d)` fills module operations this build does not have yet with small local
versions, so the whole road runs; it returns their names.
"""
import datetime
import difflib
import hashlib
import json
import os
import re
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


# --- local versions of operations a build may not have yet -------------------------------------

def _sentences(text):
    return [s.strip() for s in re.split(r"(?<=[.!?])\s+", text or "") if len(s.split()) >= 10]


def attribute_claims(final_responses, round1_responses):
    earlier = [s for r in round1_responses.values() if not str(r).startswith("[") for s in _sentences(r)]
    emergent, inherited = [], []
    for reply in final_responses.values():
        if str(reply).startswith("["):
            continue
        for s in _sentences(reply):
            best = max((difflib.SequenceMatcher(None, s, e).ratio() for e in earlier), default=0.0)
            (inherited if best >= 0.8 else emergent).append(s)
    total = len(emergent) + len(inherited)
    return {"total_claims": total, "emergent_count": len(emergent), "inherited_count": len(inherited),
            "emergent_ratio": round(len(emergent) / total, 3) if total else 0.0,
            "emergent_claims": emergent, "inherited_claims": inherited}


def make_lock_solos(d):
    def lock_solos(*, deliberation_id, started_at, question, round1_responses, save_path):
        try:
            folder = str(d.DELIBERATION_DIR)
            path = (os.path.splitext(save_path)[0] + ".solos.json" if save_path
                    else os.path.join(folder, deliberation_id + ".solos.json"))
            os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
            solos = {k: {"response": v, "tool_use": [], "stance": d._extract_stance_relaxed(v)}
                     for k, v in round1_responses.items()}
            record = {"deliberation_id": deliberation_id, "started_at": started_at,
                      "question_sha256": hashlib.sha256(question.encode("utf-8")).hexdigest(),
                      "locked_at": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
                      "solos": solos}
            with open(path, "w", encoding="utf-8") as f:
                json.dump(record, f, indent=2)
            return path
        except Exception as e:  # the lock never stops a run
            d.logger.warning("STR-200: failed to lock round-1 solos: %s", e)
            return None
    return lock_solos


def make_finalize(d):
    def finalize(transcript, save_path=None, do_supabase_sync=True):
        review = d._EXECUTOR_REVIEW.get()
        if review is not None:
            return review.finalize(transcript, save_path)
        path = save_path or os.path.join(
            str(d.DELIBERATION_DIR), "deliberation_" + datetime.datetime.now().strftime("%Y%m%d_%H%M%S") + ".json")
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        stem, suffix = os.path.splitext(path)
        n = 1
        while True:
            try:
                fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
                break
            except FileExistsError:
                if save_path:
                    fd = os.open(path, os.O_WRONLY | os.O_TRUNC)
                    break
                n += 1
                path = stem + "_" + str(n) + suffix
        transcript["saved_to"] = path
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(json.dumps(transcript, indent=2))
        return transcript
    return finalize


def stand_in_missing(d):
    local = {"_str200_attribute_claims": lambda: attribute_claims,
             "_str200_lock_solos": lambda: make_lock_solos(d),
             "_finalize_deliberation_for_tier": lambda: make_finalize(d)}
    missing = [name for name in local if not hasattr(d, name)]
    for name in missing:
        setattr(d, name, local[name]())
    return missing
