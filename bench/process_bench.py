"""One seat-style command-line run with our runner (through the test probe module) and
with subprocess.run, in one run: start a stand-in tool, feed it a prompt, capture its
answer, reap it. Medians of alternating runs.

    /usr/bin/python3 bench/process_bench.py [runs]

bench/process_bench.cpp times the runner alone, without the interpreter around it.
"""
import fcntl
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KD_BUILD_DIR", ROOT / "build"))
sys.path.insert(0, str(BUILD / "python"))
try:
    import kd_probe  # built with the tests
except ImportError:
    sys.exit(f"build first (with the tests): no kd_probe in {BUILD / 'python'}")

PROMPT = b""
while len(PROMPT) < 4096:
    PROMPT += b"Review the attached change and list the risks you see.\n"
LARGE = 64 << 20


def script_tool(folder):
    path = os.path.join(folder, "tool")
    with open(path, "w") as f:
        f.write("#!/bin/sh\ncat\necho done >&2\n")
    os.chmod(path, 0o755)
    return path


def ours(argv, data):
    r = kd_probe.process_run(argv, data, None, None, 60.0)
    return r["returncode"], len(r["stdout"])


def theirs(argv, data):
    r = subprocess.run(argv, input=data, capture_output=True, timeout=60)
    return r.returncode, len(r.stdout)


def transport_floor(argv, runs):
    """The pipe alone: the tool's output read into one reused 1 MiB buffer, kept nowhere.
    What a run costs above this is the memory that must hold the output (and its copy into
    the host's bytes)."""
    buf = bytearray(1 << 20)
    view = memoryview(buf)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        p = subprocess.Popen(argv, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        fd = p.stdout.fileno()
        try:
            fcntl.fcntl(fd, fcntl.F_SETPIPE_SZ, 1 << 20)
        except OSError:
            pass
        while os.readv(fd, [view]):
            pass
        p.stdout.close()
        p.wait()
        times.append(time.perf_counter() - start)
    print(f"{'64 MiB, the pipe alone':<22} {statistics.median(times) * 1e3:9.1f} ms (output read and dropped)")


def compare(name, argv, data, expect, runs):
    times = {ours: [], theirs: []}
    for _ in range(runs):
        for run in (ours, theirs):
            start = time.perf_counter()
            got = run(argv, data)
            times[run].append(time.perf_counter() - start)
            assert got == (0, expect), (name, run.__name__, got)
    a, b = statistics.median(times[ours]), statistics.median(times[theirs])
    unit, scale = ("ms", 1e3) if b > 0.01 else ("us", 1e6)
    print(f"{name:<22} ours {a * scale:9.1f} {unit}   subprocess.run {b * scale:9.1f} {unit}   ratio {a / b:5.2f}")


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    with tempfile.TemporaryDirectory(prefix="kd-process-bench-") as folder:
        compare("cat, 4 KiB prompt", ["/bin/cat"], PROMPT, len(PROMPT), runs * 10)
        compare("script tool", [script_tool(folder)], PROMPT, len(PROMPT), runs * 10)
        flood = ["/usr/bin/head", "-c", str(LARGE), "/dev/zero"]
        compare("64 MiB of output", flood, b"", LARGE, runs)
        transport_floor(flood, runs)


if __name__ == "__main__":
    main()
