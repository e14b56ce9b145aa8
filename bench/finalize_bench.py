"""Finalization's two heavy steps beside their Python renderings, in one run:

- claims attribution of 5 seats with 3 kB and 30 kB replies, our `_str200_attribute_claims`
  against the rendering of its definition with Python's re and difflib
  (tests/py/finalize_rendering.py); the two results must be identical;
- the transcript writer on a multi-megabyte transcript, our Python-exact JSON writer
  (indent 2, as `_finalize_deliberation_for_tier` writes the file) against json.dumps(indent=2).

    /usr/bin/python3 bench/finalize_bench.py [--quick]
"""
import json
import os
import pathlib
import random
import shutil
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


def bench_writer(d, folder, megabytes, min_seconds):
    t = big_transcript(megabytes)
    save = folder / "bench.json"

    def ours():
        d._finalize_deliberation_for_tier(dict(t), str(save), do_supabase_sync=False)
        return save.read_bytes()

    def theirs():
        save.write_text(json.dumps(t, indent=2), encoding="utf-8")
        return save.read_bytes()

    os.environ["KESTROW_AUTO_ATTEST"] = "0"
    written, t_ours = timed(ours, min_seconds)
    expected, t_theirs = timed(theirs, min_seconds)
    assert written == expected, "files differ"
    show(f"transcript file, {len(written) / 1e6:.1f} MB (write and read back)", t_ours, t_theirs)
    probe_dir = BUILD / "python"
    sys.path.insert(0, str(probe_dir))
    try:
        import kd_probe
    except ImportError:
        return
    _, t_ours = timed(lambda: kd_probe.json_dumps_indent2(t), min_seconds)
    _, t_theirs = timed(lambda: json.dumps(t, indent=2), min_seconds)
    show(f"JSON text only, {len(written) / 1e6:.1f} MB", t_ours, t_theirs)


def main():
    quick = "--quick" in sys.argv
    min_seconds = 0.2 if quick else 1.0
    with tempfile.TemporaryDirectory(prefix="kd-finalize-bench-") as tmp:
        folder = pathlib.Path(tmp)
        d = load_module(folder)
        bench_attribution(d, 3000, min_seconds)
        bench_attribution(d, 30000, min_seconds)
        bench_writer(d, folder, 2 if quick else 8, min_seconds)


if __name__ == "__main__":
    main()
