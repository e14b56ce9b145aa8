"""Import-time benchmark of ai.deliberation.

Run after a build (default build folder: build/, or KD_BUILD_DIR):

    /usr/bin/python3 bench/import_bench.py [runs]

Each figure is the median over fresh interpreters (/usr/bin/python3 -X importtime is not
used: it measures only Python-level imports). Beside the module's own import it measures
what a pure-Python module doing the same start-up would pay for the facilities it replaces
(the Python rendering): importing the standard modules such a module binds at start-up,
and compiling, with Python's `re`, every pattern text that the module exposes as a
`re.Pattern` attribute.

The module's own start-up is measured in an interpreter that has
already imported the standard modules the module binds (logging, pathlib, re,
contextvars) and the host package `ai`, with Python's pattern cache warm (the module's
pattern texts compiled once before), the time of `import ai.deliberation`; it is split
into loading the shared library with the libraries it needs (dlopen) and the start-up
code that binds the names.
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
BOUND = "import logging, pathlib, re, contextvars"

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

# The module's own start-up, split into the library load and the start-up code.
OWN = """
import ctypes, glob, sys, time
{bound}
import ai
import re
for p, f in {patterns!r}:
    re.compile(p, f)
so = glob.glob(ai.__path__[0] + "/deliberation*.so")[0]
t0 = time.perf_counter()
ctypes.CDLL(so)
t1 = time.perf_counter()
import ai.deliberation
t2 = time.perf_counter()
sys.stdout.write(repr((t2 - t0, t1 - t0, t2 - t1)))
"""


def run(code, env):
    out = subprocess.run([PY, "-c", code], env=env, capture_output=True, text=True, check=True)
    return out.stdout


def median_seconds(body, env, runs):
    return statistics.median(float(run(TIMED.format(body=textwrap.indent(body, "")), env)) for _ in range(runs))


def own_start_up(patterns, env, runs):
    import ast
    samples = [ast.literal_eval(run(OWN.format(bound=BOUND, patterns=patterns), env)) for _ in range(runs)]
    return [statistics.median(s[i] for s in samples) for i in range(3)]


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
        patterns = [tuple(p) for p in json.loads(run(COLLECT_PATTERNS, env))]
        compile_body = "import re\nfor p, f in %r:\n    re.compile(p, f)" % (patterns,)
        ours = median_seconds("import ai.deliberation", env, runs)
        stdlib = median_seconds(STDLIB, env, runs)
        compiled = median_seconds(compile_body, env, runs)
        bound = median_seconds(BOUND, env, runs)
        own, load, code = own_start_up(patterns, env, runs)
    rendering = stdlib + compiled
    results = [
        ("import ai.deliberation (whole, fresh interpreter)", ours),
        ("  of it: the standard modules it binds (logging, pathlib, re, contextvars)", bound),
        ("  of it: the module's own start-up (those imported, pattern cache warm)", own),
        ("    loading the shared library and the libraries it needs", load),
        ("    start-up code (names, settings, tables, re.Pattern attributes)", code),
        ("python: import the standard modules a Python start-up binds", stdlib),
        (f"python: re.compile of the module's {len(patterns)} pattern texts", compiled),
        ("python rendering: the two lines above", rendering),
    ]
    width = max(len(n) for n, _ in results)
    for name, secs in results:
        print(f"{name:<{width}}  {secs * 1000:8.2f} ms")
    print(f"{'ratio: ours / python rendering':<{width}}  {ours / rendering:8.2f}")


if __name__ == "__main__":
    main()
