"""The main job: loads ai.deliberation as a host would and runs one real deliberation, showing
each seat's answer as it arrives, each round's votes, the verdict, the quorum and where the
transcript was saved.

It uses the machine's real seats when get_models_config() finds at least two (installed vendor
tools or keys); otherwise (or with KD_DEMO_PANEL=1) it runs the
demo panel of demo/seats, three local stand-in seat tools that need no account and no network.
"""
import os
import sys
import threading
import time

import ai.deliberation as d

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
from demo import panel  # noqa: E402

DEFAULT_QUESTION = "Should we ship the new caching layer to all users this week?"


def choose_panel():
    if os.environ.get("KD_DEMO_PANEL") == "1":
        return "demo", "KD_DEMO_PANEL=1 asks for the demo panel"
    enabled = [k for k, v in d.get_models_config().items() if isinstance(v, dict) and v.get("enabled")]
    if len(enabled) < 2:
        return "demo", "no real seats on this machine (%d enabled)" % len(enabled)
    return "real", "real seats: " + ", ".join(enabled)


def show_arrivals(seat_names):
    call = d._call_model_bounded
    lock = threading.Lock()

    def shown(model_id, config, prompt, system_prompt="", **kwargs):
        started = time.monotonic()
        reply = call(model_id, config, prompt, system_prompt, **kwargs)
        with lock:
            name = seat_names.get(model_id, model_id)
            print("  <- %s (%.1f s): %s" % (name, time.monotonic() - started, str(reply).replace("\n", " | ")),
                  flush=True)
        return reply
    d._call_model_bounded = shown


def main():
    question = sys.argv[1] if len(sys.argv) > 1 and sys.argv[1].strip() else DEFAULT_QUESTION
    which, why = choose_panel()
    seats = panel.install(d) if which == "demo" else d.get_models_config()
    print("Panel: %s (%s)" % ("demo panel of demo/seats" if which == "demo" else "this machine's seats", why))
    show_arrivals({k: v.get("name", k) for k, v in seats.items() if isinstance(v, dict)})
    print("Question: " + question, flush=True)
    result = d.deliberate(question, require_unanimous=True)
    if "error" in result:
        print("Refused: %s" % result["error"])
        return 1
    for record in result.get("rounds", []):
        votes = ", ".join("%s=%s" % (k, d._round_vote(v)) for k, v in record.get("responses", {}).items())
        print("Round %s (%s) votes: %s" % (record.get("round"), record.get("type"), votes))
    print("Verdict: %s" % result.get("final_verdict"))
    quorum = result.get("quorum", {})
    print("Quorum: %s" % ("met" if quorum.get("met") else "not met"),
          {k: v for k, v in quorum.items() if k != "met"})
    print("Transcript saved to: %s" % result.get("saved_to"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
