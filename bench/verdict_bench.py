"""Verdict reading and reply grading on replies of 1 kB, 100 kB and 1 MB: the module's
_round_vote, _extract_stance_relaxed and classify_response beside a plain Python
rendering of the same rules with re (tests/py/quorum_reference.py), in one run.

    cmake --build build && /usr/bin/python3 bench/verdict_bench.py

The replies are review-like prose with inline code in backticks, quoted phrases, a quoted
verdict of another seat and the seat's own tag on the last line.

classify_response is timed on every form a host may hand it: ASCII and non-ASCII text,
with and without trailing white space, as a fresh str (each call gets a str object that
has never been converted, as a reply just read from a seat) and as a str whose UTF-8 form
CPython already keeps (made beforehand with PyUnicode_AsUTF8AndSize). Its Python
rendering tests sentinels in plain Python too. Every input is checked to get the same
answer from both.
"""
import ctypes
import os
import pathlib
import shutil
import statistics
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


ASCII_PARAGRAPH = PARAGRAPH.replace("\u00fc", "ue").replace("\u00df", "ss").replace("\u2014", "--").replace(
    "\u201c", '"').replace("\u201d", '"')
TRAILING_SPACE = "\n\n   \t\n"


def reply(size, paragraph=PARAGRAPH):
    body = paragraph * (size // len(paragraph) + 1)
    return body[: size - 20] + "\nVERDICT: AGREE\n"


_as_utf8 = ctypes.pythonapi.PyUnicode_AsUTF8AndSize
_as_utf8.argtypes = [ctypes.py_object, ctypes.c_void_p]
_as_utf8.restype = ctypes.c_void_p


def fresh_copies(text, count):
    """Distinct str objects equal to text, none of them converted to UTF-8 yet."""
    return [(text + "x")[:-1] for _ in range(count)]


def cached_copies(text, count):
    copies = fresh_copies(text, count)
    for c in copies:
        _as_utf8(c, None)
    return copies


def per_call_pair(ours, theirs, make, text, rounds=15):
    """Median seconds per call of each function, each call on its own copy of text (the
    copies made before the timed loop); the two take turns, round by round, so both see
    the same state of the machine and of its caches."""
    count = max(3, min(2000, 20_000_000 // len(text)))
    samples = ([], [])
    for _ in range(rounds):
        for f, out in ((ours, samples[0]), (theirs, samples[1])):
            out.append(timed_pass(f, make(text, count)))
    return statistics.median(samples[0]), statistics.median(samples[1])


def timed_pass(f, copies):
    # The copies are freed after the clock stops (a loop variable left over from an
    # earlier pass would free a large str inside the next one).
    start = time.perf_counter()
    for c in copies:
        f(c)
    return (time.perf_counter() - start) / len(copies)


def grading_rows(d):
    python_sentinel = ref.error_sentinel_test(tuple(d._SENTINEL_HINTS), d._SENTINEL_MAX_CHARS)
    theirs = lambda r: ref.classify_response(r, python_sentinel)  # noqa: E731
    print(f"\n{'classify_response':<18}{'reply':>8}{'text':>11}{'tail':>8}{'str':>8}"
          f"{'ours':>14}{'python re':>14}{'ratio':>9}")
    for size, label in ((1000, "1 kB"), (100_000, "100 kB"), (1_000_000, "1 MB")):
        for alphabet, paragraph in (("ASCII", ASCII_PARAGRAPH), ("non-ASCII", PARAGRAPH)):
            for tail_label, tail in (("none", ""), ("spaces", TRAILING_SPACE)):
                text = reply(size, paragraph).rstrip() + tail
                for form, make in (("fresh", fresh_copies), ("cached", cached_copies)):
                    for c in make(text, 2):
                        assert d.classify_response(c) == theirs(c), (label, alphabet, tail_label, form)
                    a, b = per_call_pair(d.classify_response, theirs, make, text)
                    print(f"{'':<18}{label:>8}{alphabet:>11}{tail_label:>8}{form:>8}"
                          f"{show(a):>14}{show(b):>14}{b / a:8.1f}x")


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
        ]
        print(f"{'operation':<26}{'reply':>8}{'ours':>14}{'python re':>14}{'ratio':>9}")
        for size, label in ((1000, "1 kB"), (100_000, "100 kB"), (1_000_000, "1 MB")):
            text = reply(size)
            for name, ours, theirs in pairs:
                assert ours(text) == theirs(text), name
                a, b = per_call(ours, text), per_call(theirs, text)
                print(f"{name:<26}{label:>8}{show(a):>14}{show(b):>14}{b / a:8.1f}x")
        grading_rows(d)
    finally:
        shutil.rmtree(host, ignore_errors=True)


if __name__ == "__main__":
    main()
