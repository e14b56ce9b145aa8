"""The interpreter may exit while daemon threads are inside the engine: it must never crash."""
import pytest

from conftest import run_python

BUSY_DAEMONS_AT_EXIT = """
import threading, time
import ai.deliberation as d

def busy():
    while True:
        d._call_cli("P", cli_path="/bin/true", cli_command="codex")
        d.has_path_line("x\\n/y")
        d._sentinel("quota")

for _ in range(4):
    threading.Thread(target=busy, daemon=True).start()
time.sleep(0.3)
print("main done", flush=True)
"""


@pytest.mark.parametrize("attempt", range(3))
def test_exit_with_daemon_threads_inside_the_engine(host_root, home, attempt):
    r = run_python(host_root, BUSY_DAEMONS_AT_EXIT, env={"HOME": str(home)}, timeout=30)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "main done"
    assert "terminate" not in r.stderr and "Fatal" not in r.stderr
