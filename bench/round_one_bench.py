"""Round one's wall time with N seats that each take L seconds (stand-in seats behind the
real deadline-bounded call), beside L itself (the physical limit) and a Python rendering
of the same round (a thread pool, one worker per seat, each call on its own thread with a
queue, results taken as they complete). A Python ticker thread runs during each round;
its worst lateness shows whether the engine keeps the host's other threads running.

    bash scripts/setup.sh && /usr/bin/python3 bench/round_one_bench.py [L] [runs]

The engine's time is measured from the call of `deliberate` to the moment the last
round-one reply has been recorded (the stand-ins end the run there), and split by
timestamps the stand-ins take: intake and set-up up to the first seat's model call (the
live project context, with its two git runs, shown apart), the spread of the seats'
start (thread starts), the slowest seat call itself, and the recording after the last
reply. Medians over the runs.
"""
import concurrent.futures
import glob
import statistics
import logging
import os
import queue
import shutil
import sys
import tempfile
import threading
import time

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("KD_BUILD_DIR", os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(ROOT, "tests", "py"))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures", "host_package"))


class Ticker:
    def __init__(self, period=0.01):
        self.period, self.worst, self.stop = period, 0.0, threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        due = time.monotonic() + self.period
        while not self.stop.is_set():
            time.sleep(max(0.0, due - time.monotonic()))
            self.worst = max(self.worst, time.monotonic() - due)
            due += self.period

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def python_round(n, latency):
    def bounded(mid):
        q = queue.Queue(1)
        threading.Thread(target=lambda: (time.sleep(latency), q.put(mid + " VERDICT: AGREE")), daemon=True).start()
        return mid, q.get(timeout=45)
    order = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=n) as pool:
        for f in concurrent.futures.as_completed([pool.submit(bounded, f"seat{i}") for i in range(n)]):
            order.append(f.result()[0])
    return order


def main():
    latency = float(sys.argv[1]) if len(sys.argv) > 1 else 0.5
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    home = tempfile.mkdtemp(prefix="kd-round-bench-")
    os.environ["HOME"] = home
    so = sorted(glob.glob(os.path.join(BUILD, "python", "deliberation*.so")))[0]
    host = os.path.join(home, "host")
    shutil.copytree(os.path.join(ROOT, "tests", "fixtures", "host_package"), host)
    shutil.copy2(so, os.path.join(host, "ai"))
    sys.path.insert(0, host)
    import ai.deliberation as d
    logging.getLogger("kestrow.deliberation").setLevel(logging.ERROR)
    from engine_standins import EngineStandIns, ROUNDS_REACHED
    real_bounded = d._call_model_bounded
    real_gather = d._gather_tool_context
    eng = EngineStandIns(d, pytest.MonkeyPatch()).install()
    d._call_model_bounded = real_bounded  # the real deadline-bounded call, around a stand-in model call
    marks = {}
    lock = threading.Lock()

    def model_call(mid, cfg, prompt, system_prompt="", **kw):
        entered = time.monotonic()
        time.sleep(latency)
        with lock:
            marks.setdefault("entered", []).append(entered)
            marks.setdefault("left", []).append(time.monotonic())
        return mid + " VERDICT: AGREE"

    def gather():
        marks["gather"] = time.monotonic()
        try:
            return real_gather()
        finally:
            marks["gathered"] = time.monotonic()

    def solos(*a, **k):
        marks["recorded"] = time.monotonic()
        raise RuntimeError(ROUNDS_REACHED)

    d._call_model = model_call
    d._gather_tool_context = gather
    d._str200_lock_solos = solos
    print(f"L = {latency:.3f} s per seat call; medians of {runs} runs; times in ms")
    header = (f"{'N':>3} {'engine':>8} {'above L':>8} | {'to 1st call':>11} {'(live ctx)':>10} {'starts':>7} "
              f"{'slowest':>8} {'recording':>9} | {'ticker':>6} || {'py pool':>8} {'above L':>8} {'ticker':>6}")
    print(header)
    for n in (8, 32):
        eng.registry = {f"seat{i}": {"enabled": True, "backend": "cli", "format": "codex_cli"} for i in range(n)}
        rows = []
        for _ in range(runs):
            marks.clear()
            with Ticker() as tick:
                start = time.monotonic()
                try:
                    d.deliberate("Ship it?", "ctx", max_rounds=1, mode="debate")
                except RuntimeError:
                    pass  # the stand-ins end the run after round one: the round itself is what is timed
            ours = marks["recorded"] - start
            first, last = min(marks["entered"]), max(marks["entered"])
            rows.append({
                "ours": ours, "to_first": first - start, "live": marks["gathered"] - marks["gather"],
                "starts": last - first, "slowest": max(b - a for a, b in zip(marks["entered"], marks["left"])),
                "recording": marks["recorded"] - max(marks["left"]), "tick": tick.worst,
            })
            with Ticker() as tick:
                t0 = time.monotonic()
                python_round(n, latency)
                rows[-1]["theirs"] = time.monotonic() - t0
            rows[-1]["their_tick"] = tick.worst
        m = {k: statistics.median(r[k] for r in rows) * 1e3 for k in rows[0]}
        print(f"{n:>3} {m['ours']:8.1f} {m['ours'] - latency * 1e3:8.1f} | {m['to_first']:11.1f} {m['live']:10.1f} "
              f"{m['starts']:7.1f} {m['slowest']:8.1f} {m['recording']:9.1f} | {m['tick']:6.1f} || "
              f"{m['theirs']:8.1f} {m['theirs'] - latency * 1e3:8.1f} {m['their_tick']:6.1f}")
    print(f"goal: engine <= 1.02 L + 5 ms = {(1.02 * latency) * 1e3 + 5:.1f} ms")
    shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
