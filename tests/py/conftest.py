"""Shared fixtures: the built module inside a stand-in host package, a clean HOME.

The build folder is taken from KD_BUILD_DIR (default: build/ in the project root).
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import textwrap
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("KD_BUILD_DIR", ROOT / "build")).resolve()
PY_OUT = BUILD / "python"
FIXTURES = ROOT / "tests" / "fixtures"
HOST_PACKAGE = FIXTURES / "host_package"

if str(PY_OUT) not in sys.path:
    sys.path.insert(0, str(PY_OUT))


def built_module_file():
    found = sorted(PY_OUT.glob("deliberation*.so"))
    if not found:
        pytest.exit(f"the module is not built: no deliberation*.so in {PY_OUT}", returncode=2)
    return found[0]


@pytest.fixture(scope="session")
def host_root(tmp_path_factory):
    """A folder holding the stand-in host package `ai` with the built module inside."""
    root = tmp_path_factory.mktemp("host")
    shutil.copytree(HOST_PACKAGE, root, dirs_exist_ok=True)
    so = built_module_file()
    shutil.copy2(so, root / "ai" / so.name)
    return root


@pytest.fixture
def home(tmp_path, monkeypatch):
    """An empty HOME for the test."""
    h = tmp_path / "home"
    h.mkdir()
    monkeypatch.setenv("HOME", str(h))
    return h


def ordered(value):
    """A value with every dict turned into its item list, so that comparisons see key order."""
    if isinstance(value, dict):
        return [(k, ordered(v)) for k, v in value.items()]
    if isinstance(value, list):
        return [ordered(v) for v in value]
    return value


def run_python(host_root, code, env=None, timeout=60, cwd=None):
    """Runs code in a fresh /usr/bin/python3 with the host package importable."""
    full_env = dict(os.environ)
    full_env["PYTHONPATH"] = str(host_root)
    full_env.pop("PYTHONHOME", None)
    if env:
        for k, v in env.items():
            if v is None:
                full_env.pop(k, None)
            else:
                full_env[k] = v
    return subprocess.run(
        ["/usr/bin/python3", "-c", textwrap.dedent(code)],
        env=full_env, capture_output=True, text=True, timeout=timeout, cwd=cwd,
    )


def interrupt_child(child):
    """Sends SIGINT to a child interpreter and collects it: (the time it was sent, stdout)."""
    try:
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    finally:
        child.kill()
    assert child.returncode == 0, err
    return sent, out


@pytest.fixture(scope="session")
def probe():
    import kd_probe  # built beside the module; test-only
    return kd_probe


@pytest.fixture(scope="session")
def deliberation(host_root, tmp_path_factory):
    """ai.deliberation imported once into the test process, with a session HOME at load.

    Start-up fixes the data paths from that HOME; tests that need other start-up values
    use run_python for a fresh interpreter instead.
    """
    session_home = tmp_path_factory.mktemp("session-home")
    saved = {k: os.environ.get(k) for k in ("HOME",)}
    os.environ["HOME"] = str(session_home)
    if str(host_root) not in sys.path:
        sys.path.insert(0, str(host_root))
    try:
        import ai.deliberation as module
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
    return module
