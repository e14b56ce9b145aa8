"""subprocess.run doing what bench/process_bench.cpp times with our runner: start a
stand-in tool, feed it a prompt, capture its answer, reap it. Same stand-ins, same prompt.

    /usr/bin/python3 bench/process_bench.py
    cmake --build build --target process_bench && ./build/bench/process_bench
"""
import os
import subprocess
import tempfile
import time

PROMPT = b""
while len(PROMPT) < 4096:
    PROMPT += b"Review the attached change and list the risks you see.\n"


def script_tool(folder):
    path = os.path.join(folder, "tool")
    with open(path, "w") as f:
        f.write("#!/bin/sh\ncat\necho done >&2\n")
    os.chmod(path, 0o755)
    return path


def timed(name, argv, data, expect, min_seconds=2.0, unit="us"):
    runs = 0
    start = time.perf_counter()
    while True:
        r = subprocess.run(argv, input=data, capture_output=True, timeout=60)
        assert r.returncode == 0 and len(r.stdout) == expect, name
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            break
    per_run = elapsed / runs
    shown = per_run * 1e6 if unit == "us" else per_run * 1e3
    print(f"{name:<24} {shown:10.1f} {unit} per run   ({runs} runs)")


def main():
    with tempfile.TemporaryDirectory(prefix="kd-process-bench-") as folder:
        timed("subprocess cat", ["/bin/cat"], PROMPT, len(PROMPT))
        timed("subprocess script tool", [script_tool(folder)], PROMPT, len(PROMPT))
        timed("subprocess 64 MiB out", ["/usr/bin/head", "-c", "67108864", "/dev/zero"], b"",
              64 << 20, unit="ms")


if __name__ == "__main__":
    main()
