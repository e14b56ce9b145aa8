"""Import-time benchmark of ai.deliberation.

Run after a build (default build folder: build/, or KD_BUILD_DIR):

    /usr/bin/python3 bench/import_bench.py [runs]

Each figure is the median over fresh interpreters (/usr/bin/python3 -X importtime is not
used: it measures only Python-level imports). Beside the module's own import it measures
what a pure-Python module doing the same start-up would pay for the facilities it replaces:
importing the standard modules such a module binds at start-up, and compiling, with
Python's `re`, every pattern text that our module compiles at load.
"""
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import textwrap

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("KD_BUILD_DIR", ROOT / "build"))
PY = "/usr/bin/python3"

TIMED = """
import time, sys
t0 = time.perf_counter()
{body}
t1 = time.perf_counter()
sys.stdout.write(repr(t1 - t0))
"""

STDLIB = ("import difflib, hashlib, json, logging, math, os, re, shutil, subprocess, sys, "
          "tempfile, time, queue, threading, urllib.request, urllib.error, uuid, contextlib, "
          "contextvars, datetime, pathlib, typing")

COLLECT_PATTERNS = """
import re, json, ai.deliberation as d
found = []
def visit(v):
    if isinstance(v, re.Pattern):
        found.append((v.pattern, v.flags & ~re.UNICODE))
    elif isinstance(v, (list, tuple)):
        for x in v:
            visit(x)
for name in dir(d):
    visit(getattr(d, name))
print(json.dumps(found))
"""


def run(code, env):
    out = subprocess.run([PY, "-c", code], env=env, capture_output=True, text=True, check=True)
    return out.stdout


def median_seconds(body, env, runs):
    return statistics.median(float(run(TIMED.format(body=textwrap.indent(body, "")), env)) for _ in range(runs))


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    so = sorted((BUILD / "python").glob("deliberation*.so"))
    if not so:
        sys.exit(f"build the module first (no deliberation*.so in {BUILD / 'python'})")
    with tempfile.TemporaryDirectory() as tmp:
        (pathlib.Path(tmp) / "ai").mkdir()
        (pathlib.Path(tmp) / "ai" / "__init__.py").write_text("")
        shutil.copy2(so[0], pathlib.Path(tmp) / "ai" / so[0].name)
        home = pathlib.Path(tmp) / "home"
        home.mkdir()
        env = dict(os.environ, PYTHONPATH=tmp, HOME=str(home))
        import json
        patterns = json.loads(run(COLLECT_PATTERNS, env))
        compile_body = "import re\nfor p, f in %r:\n    re.compile(p, f)" % (patterns,)
        results = [
            ("import ai.deliberation", median_seconds("import ai.deliberation", env, runs)),
            ("python: import the standard modules a Python start-up binds", median_seconds(STDLIB, env, runs)),
            (f"python: re.compile of the module's {len(patterns)} pattern texts",
             median_seconds(compile_body, env, runs)),
        ]
    width = max(len(n) for n, _ in results)
    for name, secs in results:
        print(f"{name:<{width}}  {secs * 1000:8.2f} ms")


if __name__ == "__main__":
    main()
