"""Backfill reservation benchmark: one reservation against a ledger of 10,000 and of
100,000 lines, beside a Python rendering of the same read (json.loads per line, the day
of every line through datetime and zoneinfo, the same count under the same flock).

Run after a build (default build folder: build/, or KD_BUILD_DIR):

    /usr/bin/python3 bench/reservation_bench.py [runs]
"""
import fcntl
import json
import os
import pathlib
import shutil
import statistics
import sys
import tempfile
import time
from datetime import datetime, timezone
from zoneinfo import ZoneInfo

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KD_BUILD_DIR", ROOT / "build"))
NY = ZoneInfo("America/New_York")


def python_reservation(path, seats, cap):
    """What a Python engine does for one reservation, without its writes."""
    with open(path, "a+", encoding="utf-8") as fh:
        fcntl.flock(fh, fcntl.LOCK_EX)
        today = datetime.now(NY).date().isoformat()
        fh.seek(0)
        records = [json.loads(line) for line in (raw.strip() for raw in fh) if line]
        for r in records:
            if not isinstance(r, dict) or not isinstance(r.get("ts"), str):
                return False
        baselines, logged = [], 0
        for r in records:
            ts = r["ts"]
            if len(ts) == 10:
                day = ts
            else:
                dt = datetime.fromisoformat(ts.replace("Z", "+00:00"))
                if dt.tzinfo is None:
                    dt = dt.replace(tzinfo=timezone.utc)
                day = dt.astimezone(NY).date().isoformat()
            if day != today:
                continue
            if r.get("event") == "backfill_baseline":
                baselines.append(int(r["calls"]))
            else:
                logged += 1
        baseline = max(baselines) if baselines else 0
        return baseline + logged + len(seats) <= cap


def make_ledger(path, lines):
    with open(path, "w") as fh:
        for i in range(lines):
            if i % 3:
                fh.write(json.dumps({"ts": "2025-03-%02dT%02d:30:00Z" % (1 + i % 28, i % 24), "scope": "operational",
                                     "vote": "agree", "elapsed_ms": 1234, "final_verdict": "TIEBREAKER AGREEMENT",
                                     "question_preview": "Should we ship the release today?"}) + "\n")
            else:
                fh.write(json.dumps({"ts": "2025-03-%02d" % (1 + i % 28), "seat": "openai",
                                     "event": "backfill_reserved"}) + "\n")


def median_ms(fn, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        times.append((time.perf_counter() - t0) * 1000)
    return statistics.median(times)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    so = sorted((BUILD / "python").glob("deliberation*.so"))
    if not so:
        sys.exit(f"build first: no deliberation*.so under {BUILD / 'python'}")
    with tempfile.TemporaryDirectory() as tmp:
        pkg = pathlib.Path(tmp) / "host"
        shutil.copytree(ROOT / "tests" / "fixtures" / "host_package", pkg)
        shutil.copy2(so[0], pkg / "ai" / so[0].name)
        sys.path.insert(0, str(pkg))
        os.environ["HOME"] = tmp
        os.environ["GROK_DAILY_CALL_CAP"] = str(10**9)
        import ai.deliberation as d
        print(f"{'ledger lines':>12} | {'ours (ms)':>10} | {'Python (ms)':>11}")
        for lines in (10_000, 100_000):
            path = pathlib.Path(tmp) / f"ledger-{lines}.jsonl"
            make_ledger(path, lines)
            d.GROK_USAGE_LOG = path
            assert d._reserve_backfill_calls(["s"]) and python_reservation(path, ["s"], 10**9)
            ours = median_ms(lambda: d._reserve_backfill_calls(["s"]), runs)
            theirs = median_ms(lambda: python_reservation(path, ["s"], 10**9), runs)
            print(f"{lines:>12} | {ours:>10.1f} | {theirs:>11.1f}")


if __name__ == "__main__":
    main()
