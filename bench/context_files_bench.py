"""Context-file preparation: ai.deliberation._prepare_context_files beside a plain Python
rendering of the same work (guarded open, hashlib, decode with replacement, the stand-in
redactor, json.dumps of the evidence line, the caps), on the same files.

    /usr/bin/python3 bench/context_files_bench.py

Two loads: 20 files of 10000 characters (the usual request), and one file of 8 MB that
the budget cuts to 200000 characters (read whole, digested whole, cut without copies).
"""
import hashlib
import json
import os
import pathlib
import shutil
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KD_BUILD_DIR", ROOT / "build"))


def host_package(folder):
    shutil.copytree(ROOT / "tests" / "fixtures" / "host_package", folder, dirs_exist_ok=True)
    so = sorted((BUILD / "python").glob("deliberation*.so"))[0]
    shutil.copy2(so, folder / "ai" / so.name)
    sys.path.insert(0, str(folder))


def python_rendering(paths, redact, in_private_space, private_space_roots):
    """What the preparation does, written plainly in Python (no budget stop or count cap
    beyond what these loads reach). The roots come from the module in both."""
    roots = private_space_roots()
    total, sections, files = 0, [], []
    for path in paths:
        if in_private_space(path, roots):
            continue
        fd = os.open(os.path.expanduser(path), os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
        try:
            os.readlink(f"/proc/self/fd/{fd}")
            with os.fdopen(fd, "rb", closefd=False) as f:
                raw = f.read()
        finally:
            os.close(fd)
        redacted = redact(raw.decode("utf-8", "replace"))["redacted"]
        included = redacted[:200000][: max(200000 - total, 0)]
        total += len(included)
        entry = {"path": path, "source_bytes": len(raw), "source_sha256": hashlib.sha256(raw).hexdigest(),
                 "status": "included", "redacted_chars": len(redacted),
                 "redacted_bytes": len(redacted.encode()), "redacted_sha256": hashlib.sha256(redacted.encode()).hexdigest(),
                 "truncated": len(included) < len(redacted), "truncation_reason": None,
                 "included_chars": len(included), "included_bytes": len(included.encode()),
                 "included_sha256": hashlib.sha256(included.encode()).hexdigest()}
        files.append(entry)
        line = json.dumps(entry, sort_keys=True, separators=(",", ":"))
        sections.append(f"### {path}\n[context-file-evidence {line}]\n{included}")
    return "## Referenced Files\n" + "\n\n".join(sections), files


def timed(fn, min_seconds=1.5):
    runs, samples = 0, []
    start = time.perf_counter()
    while time.perf_counter() - start < min_seconds or runs < 5:
        t0 = time.perf_counter()
        fn()
        samples.append(time.perf_counter() - t0)
        runs += 1
    return statistics.median(samples) * 1000


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        os.environ["HOME"] = str(tmp / "home")
        (tmp / "home").mkdir()
        host_package(tmp / "host")
        import ai.deliberation as d
        import ai.pii_redact as pii

        line = "Quarterly plan: ship the SECRET-alpha build, then review caf\u00e9 notes.\n"
        small = []
        for i in range(20):
            p = tmp / f"f{i}.txt"
            p.write_text((line * 200)[:10000])
            small.append(str(p))
        big = tmp / "big.txt"
        big.write_text(line * (8_000_000 // len(line)))
        for name, paths in (("20 files x 10000 chars", small), ("one 8 MB file", [str(big)])):
            pii.CALLS.clear()
            ours = timed(lambda: d._prepare_context_files(paths))
            pii.CALLS.clear()
            theirs = timed(lambda: python_rendering(paths, pii.redact, d._in_private_space, d._private_space_roots))
            pii.CALLS.clear()
            print(f"{name:24s} ours {ours:8.2f} ms   python rendering {theirs:8.2f} ms")


if __name__ == "__main__":
    main()
