"""The cost of one hard-limited API call to an instant stand-in seat, beside the cost of
starting the bare interpreter (`-c pass`) and of the interpreter importing the module, so
the launch's own share is visible. The stand-in replaces the single-attempt call inside the
worker's host package, so no network is involved.

    bash scripts/setup.sh && /usr/bin/python3 bench/bounded_api_bench.py
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("KD_BUILD_DIR", os.path.join(ROOT, "build"))
LIMITS = {"timeout_seconds": 30, "sdk_retries": 0, "max_candidates": 1}
SEAT = {"format": "openai", "model": "gpt-x", "api_key": "sk-bench"}
STANDIN = """
from . import deliberation as _d
_d._call_model_single = lambda model_id, config, prompt, **kw: "instant answer"
"""


def host_package(folder):
    so = sorted(glob.glob(os.path.join(BUILD, "python", "deliberation*.so")))[0]
    os.makedirs(os.path.join(folder, "ai"))
    shutil.copy2(so, os.path.join(folder, "ai", os.path.basename(so)))
    with open(os.path.join(folder, "ai", "__init__.py"), "w") as f:
        f.write(STANDIN)
    return os.path.join(folder, "ai", os.path.basename(so))


def timed(name, fn, min_seconds=3.0):
    runs = 0
    start = time.perf_counter()
    while True:
        fn()
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            break
    print(f"{name:<40} {elapsed / runs * 1e3:8.1f} ms per call   ({runs} runs)")


def main():
    with tempfile.TemporaryDirectory(prefix="kd-bounded-bench-") as folder:
        module_file = host_package(folder)
        sys.path.insert(0, folder)
        import ai.deliberation as d
        assert os.path.samefile(d.__file__, module_file)
        env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": folder, "PYTHONDONTWRITEBYTECODE": "1"}

        def bare():
            subprocess.run([sys.executable, "-c", "pass"], env=env, check=True)

        def import_only():
            subprocess.run([sys.executable, "-c", "import ai.deliberation"], env=env, check=True)

        def bounded():
            reply = d._call_api_with_limits("bench", SEAT, "question", "system", direct_api=True,
                                            max_tokens=64, allow_mcp=False, api_limits=LIMITS)
            assert reply == "instant answer", reply

        timed("interpreter start (-c pass)", bare)
        timed("interpreter start + import module", import_only)
        timed("hard-limited call, instant seat", bounded)


if __name__ == "__main__":
    main()
