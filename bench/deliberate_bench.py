"""The engine's own cost per deliberate with instant stand-in seats (3, 5 and 8 seats, dialogue
and debate, every round run to the limit), the process's peak memory, and writing the
transcript (the engine's JSON writer beside json.dumps(indent=2) of the same record), in one run.

    cmake --build build && /usr/bin/python3 bench/deliberate_bench.py

The seats answer at once, so the time is the engine's: intake, the stages, the records and
the stand-in operations' own Python (shown apart: "stand-ins").
"""
import json
import os
import pathlib
import resource
import shutil
import sys
import tempfile
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KD_BUILD_DIR", ROOT / "build"))
sys.path.insert(0, str(ROOT / "tests" / "py"))
sys.path.insert(0, str(BUILD / "python"))

from engine_standins import EngineStandIns, PanelRounds  # noqa: E402

REPLY = ("The proposal holds up, though the migration needs a dry run first. " * 6) + "\nVERDICT: DISAGREE \u2014 x"


def load_module():
    found = sorted((BUILD / "python").glob("deliberation*.so"))
    if not found:
        sys.exit(f"build first: no deliberation*.so in {BUILD / 'python'}")
    host = pathlib.Path(tempfile.mkdtemp(prefix="kd-deliberate-bench-"))
    shutil.copytree(ROOT / "tests" / "fixtures" / "host_package", host, dirs_exist_ok=True)
    shutil.copy2(found[0], host / "ai" / found[0].name)
    sys.path.insert(0, str(host))
    os.environ["HOME"] = str(host / "home")
    import ai.deliberation as d
    return d, host


class Timed:
    """Wraps every stand-in so that the time spent in them can be shown apart."""

    def __init__(self, d, names):
        self.spent = 0.0
        for name in names:
            fn = getattr(d, name)

            def timed(*a, _fn=fn, **k):
                t = time.perf_counter()
                try:
                    return _fn(*a, **k)
                finally:
                    self.spent += time.perf_counter() - t
            setattr(d, name, timed)


def run(d, host, seats, mode, runs):
    mp = pytest.MonkeyPatch()
    try:
        mp.setattr(d, "DELIBERATION_DIR", host / "deliberations")
        eng = EngineStandIns(d, mp).install()
        registry = {f"seat{i}": {"enabled": True, "backend": "cli", "format": "x", "name": f"Seat {i}"}
                    for i in range(seats)}
        PanelRounds(eng, registry, {k: [REPLY] for k in registry}).install()
        eng.calls = []
        names = sorted({c for c in dir(d) if callable(getattr(d, c)) and getattr(getattr(d, c), "__module__", "")
                        in ("engine_standins",)})
        timer = Timed(d, names)
        mp.setattr(eng, "record", lambda *a, **k: None)
        got = d.deliberate("q", mode=mode, max_rounds=3)  # warm
        timer.spent = 0.0
        start = time.perf_counter()
        for _ in range(runs):
            got = d.deliberate("q", mode=mode, max_rounds=3)
        total = (time.perf_counter() - start) / runs
        return total, timer.spent / runs, got
    finally:
        mp.undo()


def per_call(f, arg, min_seconds=0.3):
    n, start = 0, time.perf_counter()
    while time.perf_counter() - start < min_seconds:
        f(arg)
        n += 1
    return (time.perf_counter() - start) / n


def main():
    import logging
    logging.getLogger("kestrow.deliberation").setLevel(logging.ERROR)  # the stand-in host has no session engine
    d, host = load_module()
    import kd_probe
    try:
        rss_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(f"{'seats':>5} {'mode':<9}{'per deliberate':>16}{'stand-ins':>12}{'engine':>10}{'seat calls':>12}")
        last = None
        for seats in (3, 5, 8):
            for mode in ("dialogue", "debate"):
                total, stand_ins, got = run(d, host, seats, mode, runs=30)
                calls = got["cost_actual"]["total_calls"]
                print(f"{seats:>5} {mode:<9}{total * 1e3:13.2f} ms{stand_ins * 1e3:9.2f} ms"
                      f"{(total - stand_ins) * 1e3:7.2f} ms{calls:>12}")
                last = got
        rss_after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(f"peak memory (max RSS): {rss_after / 1024:.1f} MB ({(rss_after - rss_before) / 1024:+.1f} MB "
              "during the runs)")
        assert kd_probe.json_dumps_indent2(last) == json.dumps(last, indent=2)
        ours = per_call(kd_probe.json_dumps_indent2, last)
        theirs = per_call(lambda t: json.dumps(t, indent=2), last)
        size = len(json.dumps(last, indent=2))
        print(f"transcript writing ({size / 1024:.0f} kB, 8 seats, debate): ours {ours * 1e3:.3f} ms, "
              f"json.dumps(indent=2) {theirs * 1e3:.3f} ms, {theirs / ours:.1f}x")
    finally:
        shutil.rmtree(host, ignore_errors=True)


if __name__ == "__main__":
    main()
