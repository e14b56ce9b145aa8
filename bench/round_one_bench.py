"""Round one's wall time with N seats that each take L seconds (stand-in seats behind the
real deadline-bounded call), beside L itself (the physical limit) and a Python rendering
of the same round (a thread pool, one worker per seat, each call on its own thread with a
queue, results taken as they complete). A Python ticker thread runs during each round;
its worst lateness shows whether the engine keeps the host's other threads running.

    bash scripts/setup.sh && /usr/bin/python3 bench/round_one_bench.py [L]
"""
import concurrent.futures
import glob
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
    home = tempfile.mkdtemp(prefix="kd-round-bench-")
    os.environ["HOME"] = home
    so = sorted(glob.glob(os.path.join(BUILD, "python", "deliberation*.so")))[0]
    host = os.path.join(home, "host")
    shutil.copytree(os.path.join(ROOT, "tests", "fixtures", "host_package"), host)
    shutil.copy2(so, os.path.join(host, "ai"))
    sys.path.insert(0, host)
    import ai.deliberation as d
    logging.getLogger("kestrow.deliberation").setLevel(logging.ERROR)
    from engine_standins import EngineStandIns
    real_bounded = d._call_model_bounded
    eng = EngineStandIns(d, pytest.MonkeyPatch()).install()
    d._call_model_bounded = real_bounded  # the real deadline-bounded call, around a stand-in model call
    d._call_model = lambda mid, cfg, prompt, system_prompt="", **kw: (time.sleep(latency), mid + " VERDICT: AGREE")[1]
    print(f"L = {latency:.3f} s per seat call")
    for n in (8, 32):
        eng.registry = {f"seat{i}": {"enabled": True, "backend": "cli", "format": "codex_cli"} for i in range(n)}
        with Ticker() as tick:
            start = time.monotonic()
            try:
                d.deliberate("Ship it?", "ctx", max_rounds=1, mode="debate")
            except RuntimeError:
                pass  # the stand-ins end the run after round one: the round itself is what is timed
            ours = time.monotonic() - start
        ours_tick = tick.worst
        with Ticker() as tick:
            start = time.monotonic()
            python_round(n, latency)
            theirs = time.monotonic() - start
        print(f"N={n:>2}: engine {ours:.3f} s (ticker worst lateness {ours_tick * 1e3:.1f} ms)   "
              f"Python thread pool {theirs:.3f} s (ticker {tick.worst * 1e3:.1f} ms)   limit {latency:.3f} s")
    shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
