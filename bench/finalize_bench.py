"""Finalization's two heavy steps beside their Python renderings, in one run:

- claims attribution of 5 seats with 3 kB and 30 kB replies, our `_str200_attribute_claims`
  against the rendering of its definition with Python's re and difflib
  (tests/py/finalize_rendering.py); the two results must be identical;
- saving a multi-megabyte transcript, `_finalize_deliberation_for_tier` (the host's dict to a
  file: JSON text with indent 2 into a temporary file, fsync, rename) against json.dumps(indent=2)
  plus a plain write, on tmpfs where there is one; the two files must be byte-identical. Medians,
  the two sides taking turns; what writing the bytes alone and making the JSON text alone
  (from the dict in place, as the save does) cost is shown as well.

    /usr/bin/python3 bench/finalize_bench.py [--quick] [--saving]   (--saving: the save only)
"""
import json
import os
import pathlib
import random
import shutil
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KD_BUILD_DIR", ROOT / "build"))
sys.path.insert(0, str(ROOT / "tests" / "py"))

import finalize_rendering as ref  # noqa: E402


def load_module(folder):
    shutil.copytree(ROOT / "tests" / "fixtures" / "host_package", folder, dirs_exist_ok=True)
    so = sorted((BUILD / "python").glob("deliberation*.so"))
    if not so:
        sys.exit(f"build first: no deliberation*.so in {BUILD / 'python'}")
    shutil.copy2(so[0], folder / "ai" / so[0].name)
    sys.path.insert(0, str(folder))
    os.environ["HOME"] = str(folder / "home")
    import ai.deliberation as d
    return d


def seat_replies(seed, seats, chars):
    """Round-one replies of about `chars` characters per seat, and final replies that keep,
    revise or borrow round-one sentences and add new ones, as a panel does."""
    rng = random.Random(seed)
    round1 = {}
    for k in range(seats):
        reply = ""
        while len(reply) < chars:
            reply += ref.random_reply(rng, 3) + "\n"
        round1[f"seat{k}"] = reply
    final = {}
    for k in range(seats):
        own = ref.split_sentences(round1[f"seat{k}"])
        other = ref.split_sentences(round1[f"seat{(k + 1) % seats}"])
        out = []
        for s in own:
            roll = rng.random()
            if roll < 0.35:
                out.append(s)
            elif roll < 0.7:
                out.append(ref.edit_reply(rng, s, 0.15))
            elif roll < 0.85:
                out.append(rng.choice(other))
            else:
                out.append(ref.random_reply(rng, 1))
        final[f"seat{k}"] = " ".join(out)
    return final, round1


def timed(fn, min_seconds, max_runs=1000):
    runs, start = 0, time.perf_counter()
    while True:
        result = fn()
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds or runs >= max_runs:
            return result, elapsed / runs


def show(label, ours, theirs):
    print(f"{label:<46} ours {ours * 1e3:10.2f} ms   Python {theirs * 1e3:11.2f} ms   x{theirs / ours:7.1f}")


def bench_attribution(d, chars, min_seconds):
    final, round1 = seat_replies(chars, 5, chars)
    ours, t_ours = timed(lambda: d._str200_attribute_claims(final, round1), min_seconds)
    theirs, t_theirs = timed(lambda: ref.attribute_claims(final, round1), min_seconds, max_runs=3)
    assert ours == theirs, "results differ"
    claims = ours["total_claims"]
    show(f"attribution, 5 seats x {chars // 1000} kB ({claims} claims)", t_ours, t_theirs)


def big_transcript(megabytes):
    rng = random.Random(1)
    rounds, size = [], 0
    while size < megabytes << 20:
        responses = {f"seat{k}": ref.random_reply(rng, 40) + " caf\u00e9 \u2014 \U0001F600" for k in range(5)}
        rounds.append({"round": len(rounds) + 1, "responses": responses, "verdicts": {s: "AGREE" for s in responses},
                       "elapsed": [rng.random() for _ in range(5)], "tokens": rng.randint(1, 10 ** 6)})
        size += sum(len(v) for v in responses.values())
    return {"question": "Ship it?", "rounds": rounds, "final_verdict": "AGREE", "quorum": {"met": True, "n": 5}}


def medians(fns, rounds):
    """Median seconds per function, the functions taking turns round by round."""
    times = {name: [] for name in fns}
    for _ in range(rounds):
        for name, fn in fns.items():
            start = time.perf_counter()
            fn()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(v) for name, v in times.items()}


def bench_writer(d, folder, megabytes, rounds):
    """The saving step alone: the host's dict to a file (ours: temporary file, fsync, rename),
    against json.dumps(indent=2) and a plain write; the files are compared outside the timing."""
    t = big_transcript(megabytes)
    ours_file, theirs_file = folder / "ours.json", folder / "theirs.json"
    os.environ["KESTROW_AUTO_ATTEST"] = "0"
    fns = {"ours": lambda: d._finalize_deliberation_for_tier(dict(t), str(ours_file), do_supabase_sync=False),
           "theirs": lambda: theirs_file.write_text(json.dumps(t, indent=2), encoding="utf-8")}
    fns["ours"](), fns["theirs"]()
    assert ours_file.read_bytes() == theirs_file.read_bytes(), "files differ"
    size = ours_file.stat().st_size
    m = medians(fns, rounds)
    show(f"saving a {size / 1e6:.1f} MB transcript (on {folder_kind(folder)})", m["ours"], m["theirs"])
    blob = theirs_file.read_bytes()
    m = medians({"write": lambda: theirs_file.write_bytes(blob)}, rounds)
    print(f"{'  of each, writing the bytes alone':<46} {m['write'] * 1e3:10.2f} ms")
    probe_dir = BUILD / "python"
    sys.path.insert(0, str(probe_dir))
    try:
        import kd_probe
    except ImportError:
        return
    m = medians({"ours": lambda: kd_probe.json_dumps_host(t, 2), "theirs": lambda: json.dumps(t, indent=2)}, rounds)
    show(f"JSON text only, {size / 1e6:.1f} MB", m["ours"], m["theirs"])


def folder_kind(folder):
    return "tmpfs" if str(folder).startswith("/dev/shm") else "disk"


def main():
    quick = "--quick" in sys.argv
    min_seconds = 0.2 if quick else 1.0
    # The transcript is saved on tmpfs where there is one, so that the disk does not set the pace.
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(prefix="kd-finalize-bench-") as tmp, \
            tempfile.TemporaryDirectory(prefix="kd-finalize-bench-", dir=shm) as saves:
        d = load_module(pathlib.Path(tmp))
        if "--saving" not in sys.argv:
            bench_attribution(d, 3000, min_seconds)
            bench_attribution(d, 30000, min_seconds)
        bench_writer(d, pathlib.Path(saves), 2 if quick else 8, 5 if quick else 21)


if __name__ == "__main__":
    main()
