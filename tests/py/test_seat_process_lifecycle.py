"""What seat processes leave behind, through the public `deliberate` with stand-in
command-line seats in a fresh interpreter: nothing the engine starts outlives the call that
started it, an abandoned call starts no further attempt, a seat that has exited has
answered, and Ctrl-C ends a deliberation at once."""
import json
import os
import signal
import subprocess
import time

import pytest

from conftest import FIXTURES, interrupt_child

SEATS = FIXTURES / "lifecycle"
PYTHON = "/usr/bin/python3"
MODEL_DEADLINE = 2   # seconds; the command-line deadline is shorter, so a retry would start
CLI_DEADLINE = 1


def panel(home, behaviours):
    data = home / ".kestrow"
    data.mkdir(parents=True, exist_ok=True)
    seats = {}
    for i, behaviour in enumerate(behaviours):
        seats["seat%d" % i] = {"enabled": True, "format": "codex_cli", "backend": "cli",
                               "cli_command": "claude" if i == 1 else "codex",
                               "codex_path": str(SEATS / behaviour), "name": "Seat%d" % i}
    (data / "models.json").write_text(json.dumps(seats))


def environment(home, record, **extra):
    env = dict(os.environ, HOME=str(home), LIFECYCLE_RECORD=str(record),
               KESTROW_DELIBERATE_MODEL_TIMEOUT=str(MODEL_DEADLINE),
               KESTROW_DELIBERATE_CLI_TIMEOUT=str(CLI_DEADLINE), LIFECYCLE_FLOOD_MB="8")
    env.pop("PYTHONHOME", None)
    env.update(extra)
    return env


def starts(record):
    if not record.exists():
        return []
    return [json.loads(line) for line in record.read_text().splitlines()]


def wait_for_starts(record, count):
    end = time.monotonic() + 30
    while len(starts(record)) < count and time.monotonic() < end:
        time.sleep(0.02)
    assert len(starts(record)) == count


def processes(record):
    """Every process the stand-ins recorded: the seats and the grandchildren they started."""
    return [p for s in starts(record) for p in (s["pid"], s["holder"]) if p]


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def left_alive(pids, within):
    """The pids still alive after `within` seconds (killed then, so no test leaves one)."""
    end = time.monotonic() + within
    while time.monotonic() < end and any(alive(p) for p in pids):
        time.sleep(0.02)
    survivors = [p for p in pids if alive(p)]
    for p in survivors:
        os.kill(p, signal.SIGKILL)
    return survivors


RUN = """
import json, sys
sys.path.insert(0, {host_root!r})
import ai.deliberation as d
got = d.deliberate("Ship it?", max_rounds=1)
print(json.dumps(got["rounds"][0]["responses"]))
"""

TIMED_OUT = "[Seat0 timed out after %ds]" % MODEL_DEADLINE
ANSWER = "The stand-in seat answers.\nVERDICT: AGREE"
FLOOD_LINE = "flood line of the stand-in seat\n"

CASES = [
    # seat behaviour, what its reply must be
    ("hang", lambda reply: reply == TIMED_OUT),
    ("close", lambda reply: reply == TIMED_OUT),
    ("holder", lambda reply: reply == ANSWER),
    ("flood", lambda reply: len(reply) == (8 << 20) + len(ANSWER) and reply.startswith(FLOOD_LINE)
     and reply.endswith(ANSWER)),
]


@pytest.mark.parametrize("behaviour,reply_ok", CASES, ids=[c[0] for c in CASES])
def test_nothing_outlives_the_call(host_root, tmp_path, behaviour, reply_ok):
    home, record = tmp_path / "home", tmp_path / "starts.jsonl"
    panel(home, [behaviour, "answer", "answer"])
    r = subprocess.run([PYTHON, "-c", RUN.format(host_root=str(host_root))], capture_output=True,
                       text=True, timeout=60, env=environment(home, record))
    assert r.returncode == 0, r.stderr
    responses = json.loads(r.stdout.splitlines()[-1])
    assert reply_ok(responses["seat0"])
    assert responses["seat1"] == responses["seat2"] == ANSWER
    # The abandoned call is cancelled: its process group ends within a second and, though
    # its command-line deadline passed first, no retry starts after the give-up.
    assert left_alive(processes(record), within=1.0) == []
    time.sleep(CLI_DEADLINE + 0.5)
    assert sorted(s["behaviour"] for s in starts(record)) == sorted([behaviour, "answer", "answer"])


EXIT_WHILE_SEATS_RUN = """
import sys, threading
sys.path.insert(0, {host_root!r})
import ai.deliberation as d
threading.Thread(target=d.deliberate, args=("Ship it?",), daemon=True).start()
threading.Thread(target=d._call_cli, args=("P",), kwargs={{"cli_path": {hang!r}}}, daemon=True).start()
sys.stdin.readline()  # the test says when every seat has started
"""


def test_interpreter_exit_ends_every_seat_process(host_root, tmp_path):
    home, record = tmp_path / "home", tmp_path / "starts.jsonl"
    panel(home, ["hang", "holder", "close"])
    child = subprocess.Popen([PYTHON, "-c", EXIT_WHILE_SEATS_RUN.format(host_root=str(host_root),
                                                                               hang=str(SEATS / "hang"))],
                             stdin=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=environment(home, record, KESTROW_DELIBERATE_MODEL_TIMEOUT="60"))
    try:
        wait_for_starts(record, 4)
        _, err = child.communicate("go\n", timeout=30)
    finally:
        child.kill()
    assert child.returncode == 0, err
    # The holder seat has answered and ended with its grandchild; the others die with the host.
    assert left_alive(processes(record), within=1.0) == []


INTERRUPTED_ROUND_ONE = """
import sys, time
sys.path.insert(0, {host_root!r})
import ai.deliberation as d
try:
    d.deliberate("Ship it?")
except KeyboardInterrupt:
    print(time.monotonic(), flush=True)
"""


def test_ctrl_c_in_round_one_interrupts_at_once(host_root, tmp_path):
    home, record = tmp_path / "home", tmp_path / "starts.jsonl"
    panel(home, ["hang", "hang", "close"])
    child = subprocess.Popen([PYTHON, "-c", INTERRUPTED_ROUND_ONE.format(host_root=str(host_root))],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=environment(home, record, KESTROW_DELIBERATE_MODEL_TIMEOUT="15"))
    try:
        wait_for_starts(record, 3)
    except BaseException:
        child.kill()
        raise
    sent, out = interrupt_child(child)
    # Within half a second on an idle machine; the bound here leaves room for a loaded one
    # and is still far below the 15 s deadline that held the interrupt back before.
    assert float(out.strip()) - sent < 3.0
    assert left_alive(processes(record), within=1.0) == []
    assert not (home / ".kestrow" / "assistant" / "deliberations").exists() or \
        list((home / ".kestrow" / "assistant" / "deliberations").iterdir()) == []
