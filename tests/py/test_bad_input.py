"""Odd values from the host never crash the interpreter: every callable of the module, fed
wrong types, None, huge texts and lone surrogates, answers or raises a Python exception."""
from conftest import run_python

FUZZ = r"""
import os, random
import ai.deliberation as d
os.environ["INTERNAL_PYTEST_GUARD"] = "1"          # no command-line tool is started
os.environ["KESTROW_DELIBERATE_RETRY_DISABLED"] = "1"

class Weird:
    def __str__(self): raise ValueError("no text form")
    def __bool__(self): raise ValueError("no truth value")
    def __len__(self): raise ValueError("no length")

deep = []
for _ in range(3000):
    deep = [deep]
loop = []
loop.append(loop)
samples = [None, 0, 1, -1, 2**200, -2**5000, 1.5, float("nan"), float("inf"), True, "", "x",
           "\ud800", "[quota]\n/etc/passwd", "a" * 300000, [], ["a", 1], {}, {"a": {"b": 1}},
           {1: 2}, (1,), {1}, frozenset(), b"bytes", object(), Weird(), deep, loop, lambda *a, **k: None]
# The worker process's entry takes over the process's own stdin and stdout: not a callable for hosts.
names = sorted(n for n in dir(d) if not n.startswith("__") and callable(getattr(d, n))
               and not isinstance(getattr(d, n), type) and n != "_bounded_api_stdin_worker")
rng = random.Random(7)
calls = 0
for n in names:
    f = getattr(d, n)
    for k in range(4):
        for _ in range(25 if k else 1):
            try:
                f(*[rng.choice(samples) for _ in range(k)])
            except Exception:
                pass
            calls += 1
print(len(names), calls)
"""


def test_every_callable_survives_odd_values(host_root, home):
    # Saving operations write where a relative path points: keep that inside the test folder.
    r = run_python(host_root, FUZZ, env={"HOME": str(home)}, timeout=240, cwd=str(home))
    assert r.returncode == 0, r.stderr[-2000:]
    functions, calls = map(int, r.stdout.split()[-2:])
    assert functions >= 40 and calls > 3000
