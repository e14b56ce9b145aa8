"""Verdict reading and reply grading on replies of 1 kB, 100 kB and 1 MB: the module's
_round_vote, _extract_stance_relaxed and classify_response beside a plain Python
rendering of the same rules with re (tests/py/quorum_reference.py), in one run.

    cmake --build build && /usr/bin/python3 bench/verdict_bench.py

The replies are review-like prose with inline code in backticks, quoted phrases, a quoted
verdict of another seat and the seat's own tag on the last line.
"""
import os
import pathlib
import shutil
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KD_BUILD_DIR", ROOT / "build"))
sys.path.insert(0, str(ROOT / "tests" / "py"))

import quorum_reference as ref  # noqa: E402

PARAGRAPH = (
    "The change moves the retry loop into `call_with_backoff()` and keeps the \"jitter\" "
    "setting. I checked the error paths: a timeout still surfaces as a sentinel, and the "
    "seat quoted as saying 'VERDICT: DISAGREE' was answering the old draft. "
    "Gr\u00fc\u00dfe aus M\u00fcnchen \u2014 \u201cthe plan\u201d holds.\n"
)


def reply(size):
    body = PARAGRAPH * (size // len(PARAGRAPH) + 1)
    return body[: size - 20] + "\nVERDICT: AGREE\n"


def load_module():
    found = sorted((BUILD / "python").glob("deliberation*.so"))
    if not found:
        sys.exit(f"build first: no deliberation*.so in {BUILD / 'python'}")
    host = pathlib.Path(tempfile.mkdtemp(prefix="kd-verdict-bench-"))
    shutil.copytree(ROOT / "tests" / "fixtures" / "host_package", host, dirs_exist_ok=True)
    shutil.copy2(found[0], host / "ai" / found[0].name)
    sys.path.insert(0, str(host))
    import ai.deliberation as d
    return d, host


def per_call(f, arg, min_seconds=0.5):
    runs, start = 0, time.perf_counter()
    while True:
        f(arg)
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            return elapsed / runs


def show(seconds):
    return f"{seconds * 1e6:10.1f} us" if seconds < 1e-3 else f"{seconds * 1e3:10.2f} ms"


def main():
    d, host = load_module()
    try:
        pairs = [
            ("_round_vote", d._round_vote, ref.round_vote),
            ("_extract_stance_relaxed", d._extract_stance_relaxed, ref.extract_stance_relaxed),
            ("classify_response", d.classify_response,
             lambda r: ref.classify_response(r, d._is_error_sentinel)),
        ]
        print(f"{'operation':<26}{'reply':>8}{'ours':>14}{'python re':>14}{'ratio':>9}")
        for size, label in ((1000, "1 kB"), (100_000, "100 kB"), (1_000_000, "1 MB")):
            text = reply(size)
            for name, ours, theirs in pairs:
                assert ours(text) == theirs(text), name
                a, b = per_call(ours, text), per_call(theirs, text)
                print(f"{name:<26}{label:>8}{show(a):>14}{show(b):>14}{b / a:8.1f}x")
    finally:
        shutil.rmtree(host, ignore_errors=True)


if __name__ == "__main__":
    main()
