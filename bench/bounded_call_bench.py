"""One _call_model_bounded round trip with an instant seat, beside a Python rendering of
the same (a daemon threading.Thread and a one-slot queue.Queue, waited on with a timeout).

    /usr/bin/python3 bench/bounded_call_bench.py [seconds per measure]

Two instant seats: the test switch (INTERNAL_PYTEST_GUARD=1), which answers inside the
engine without calling back into Python, and a replaced Python `_call_model`.
"""
import os
import pathlib
import queue
import shutil
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KD_BUILD_DIR", ROOT / "build"))


def load_module(folder):
    shutil.copytree(ROOT / "tests" / "fixtures" / "host_package", folder, dirs_exist_ok=True)
    so = sorted((BUILD / "python").glob("deliberation*.so"))
    if not so:
        sys.exit(f"build first: no deliberation*.so in {BUILD / 'python'}")
    shutil.copy2(so[0], pathlib.Path(folder) / "ai" / so[0].name)
    sys.path.insert(0, folder)
    import ai.deliberation as d
    return d


def python_bounded(d):
    """What the bounded call does, written with the Python facilities it replaces."""
    def bounded(model_id, config, prompt, system_prompt="", **kwargs):
        label = config.get("name", model_id)
        slot = queue.Queue(maxsize=1)

        def worker():
            try:
                slot.put(d._call_model(model_id, config, prompt, system_prompt, **kwargs))
            except BaseException as e:  # noqa: B902 - the worker turns everything into text
                slot.put(f"[{label} error: {e}]")
        threading.Thread(target=worker, name=f"deliberation-{model_id}", daemon=True).start()
        deadline = d._resolve_deliberate_model_timeout()
        try:
            return slot.get(timeout=deadline)
        except queue.Empty:
            return f"[{label} timed out after {deadline}s]"
    return bounded


def timed(name, fn, seconds):
    runs = 0
    start = time.perf_counter()
    while True:
        fn("grok", {"format": "openai"}, "P", "S")
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            break
    print(f"{name:<44} {elapsed / runs * 1e6:9.1f} us per call   ({runs} calls)")


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    with tempfile.TemporaryDirectory(prefix="kd-bounded-bench-") as folder:
        os.environ["HOME"] = folder
        d = load_module(folder)
        ours, theirs = d._call_model_bounded, python_bounded(d)
        os.environ["INTERNAL_PYTEST_GUARD"] = "1"
        timed("ours, seat answered by the test switch", ours, seconds)
        timed("Python thread+queue, same seat", theirs, seconds)
        del os.environ["INTERNAL_PYTEST_GUARD"]
        d._call_model = lambda *a, **k: "answer"
        timed("ours, replaced Python _call_model", ours, seconds)
        timed("Python thread+queue, same replacement", theirs, seconds)


if __name__ == "__main__":
    main()
