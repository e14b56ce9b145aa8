"""Ctrl-C during the engine's other long waits, each in a child interpreter: an HTTPS seat
call on the host's own thread (a stand-in vendor on 127.0.0.1 that never answers) and a
tool request's wait for its worker. KeyboardInterrupt reaches the host at once, not at the
end of the wait, and the interpreter is left sound."""
import os
import subprocess
import time

from conftest import interrupt_child
from api_fixtures import NETWORK_VARIABLES, VendorStandin, test_ca  # noqa: F401

PYTHON = "/usr/bin/python3"
# Within half a second on an idle machine; the bound leaves room for a loaded one and is
# still far below the waits that held the interrupt back before.
PROMPT_BOUND = 3.0

INTERRUPTED = """
import os, sys, time
sys.path.insert(0, {host_root!r})
import ai.deliberation as d
{setup}
try:
    {call}
    print("returned", flush=True)
except KeyboardInterrupt:
    print(time.monotonic(), flush=True)
    d.get_models_config()  # the interpreter goes on working
    print("sound", flush=True)
os._exit(0)  # an abandoned tool worker would hold the exit back until it ends
"""


def interrupt(host_root, setup, call, started, env):
    code = INTERRUPTED.format(host_root=str(host_root), setup=setup, call=call)
    child = subprocess.Popen([PYTHON, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=env)
    try:
        end = time.monotonic() + 30
        while not started() and time.monotonic() < end and child.poll() is None:
            time.sleep(0.02)
        assert started(), child.stderr.read() if child.poll() is not None else "never started"
        time.sleep(0.2)  # well inside the wait
    except BaseException:
        child.kill()
        raise
    sent, out = interrupt_child(child)
    lines = out.split()
    assert lines[-1] == "sound", out
    return float(lines[0]) - sent


def clean_env(tmp_path, **extra):
    env = {k: v for k, v in os.environ.items() if k not in NETWORK_VARIABLES}
    env.pop("PYTHONHOME", None)
    (tmp_path / "home").mkdir(exist_ok=True)
    env.update(HOME=str(tmp_path / "home"), **extra)
    return env


def test_ctrl_c_during_an_https_seat_call_on_the_host_thread(host_root, tmp_path, test_ca):
    with VendorStandin(tls=test_ca, lifetime=60) as vendor:
        config = {"enabled": True, "format": "openai", "api_url": vendor.url("/v1/chat/completions"),
                  "api_key": "sk-interrupt-1", "model": "hang", "name": "Seat"}
        late = interrupt(host_root, "", f"d._call_model('seat', {config!r}, 'hi')", lambda: vendor.requests,
                         clean_env(tmp_path, SSL_CERT_FILE=test_ca["ca"]))
    assert late < PROMPT_BOUND


TOOL_SERVER = """
import types, time
server = types.ModuleType("ai.server")
def kestrow_scan(**kwargs):
    open({marker!r}, "w").close()
    time.sleep(8)
    return "scanned"
server.kestrow_scan = kestrow_scan
sys.modules["ai.server"] = server
d._private_space_roots = lambda: []
"""


def test_ctrl_c_during_a_tool_request_wait(host_root, tmp_path):
    marker = tmp_path / "tool-started"
    late = interrupt(host_root, TOOL_SERVER.format(marker=str(marker)),
                     "d._execute_deliberation_tool('kestrow_scan', {})", marker.exists, clean_env(tmp_path))
    assert late < PROMPT_BOUND
