"""The hard-limited API call: its contract, the launch of the worker process, and the worker.

The launch is exercised with stand-in interpreters (a replaced sys.executable) that record
what they were given or misbehave on purpose; the worker end runs the real module in a
fresh interpreter whose host package stands in for the single-attempt call.
"""
import enum
import json
import math
import os
import shutil
import subprocess
import sys
import textwrap
import time

import pytest

LIMITS = {"timeout_seconds": 30, "sdk_retries": 0, "max_candidates": 1}
SEAT = {"format": "openai", "model": "gpt-x", "api_key": "sk-test"}
WORKER_COMMAND = "from ai.deliberation import _bounded_api_stdin_worker; _bounded_api_stdin_worker()"


class IntKind(int):
    pass


class FloatKind(float):
    pass


class Level(enum.IntEnum):
    ONE = 1


def call_limits(d, config=None, limits=None, **kw):
    args = dict(direct_api=True, max_tokens=4096, allow_mcp=False,
                api_limits=LIMITS if limits is None else limits)
    args.update(kw)
    return d._call_api_with_limits("openai", SEAT if config is None else config, "question?", "sys", **args)


# --- the contract ---------------------------------------------------------------------

CONTRACT = "invalid bounded API contract"
DEADLINE = "invalid bounded API deadline"


def with_limits(**changes):
    limits = dict(LIMITS)
    for k, v in changes.items():
        if v is KeyError:
            del limits[k]
        else:
            limits[k] = v
    return limits


CONTRACT_CASES = [
    # (limits, config, direct_api, allow_mcp, max_tokens, expected)
    (LIMITS, {}, True, False, 4096, None),
    (with_limits(timeout_seconds=1), {}, True, False, 1, None),
    (with_limits(timeout_seconds=120), {"format": "anthropic"}, True, False, 8192, None),
    (with_limits(timeout_seconds=45.9), {"enabled": 0}, True, False, 4096, None),
    (with_limits(timeout_seconds=30), {"enabled": None}, True, False, 4096, None),
    (["not", "a", "map"], {}, True, False, 4096, CONTRACT),
    (with_limits(extra=1), {}, True, False, 4096, CONTRACT),
    (with_limits(sdk_retries=KeyError), {}, True, False, 4096, CONTRACT),
    (with_limits(max_candidates=True), {}, True, False, 4096, CONTRACT),
    (with_limits(max_candidates=1.0), {}, True, False, 4096, CONTRACT),
    (with_limits(max_candidates=IntKind(1)), {}, True, False, 4096, CONTRACT),
    (with_limits(max_candidates=Level.ONE), {}, True, False, 4096, CONTRACT),
    (with_limits(max_candidates=2), {}, True, False, 4096, CONTRACT),
    (with_limits(sdk_retries=False), {}, True, False, 4096, CONTRACT),
    (with_limits(sdk_retries=0.0), {}, True, False, 4096, CONTRACT),
    (LIMITS, {}, 1, False, 4096, CONTRACT),
    (LIMITS, {}, False, False, 4096, CONTRACT),
    (LIMITS, {}, True, None, 4096, CONTRACT),
    (LIMITS, {}, True, 0, 4096, CONTRACT),
    (LIMITS, {"format": "deepseek"}, True, False, 4096, CONTRACT),
    (LIMITS, {"format": "google"}, True, False, 4096, CONTRACT),
    (LIMITS, {"enabled": False}, True, False, 4096, CONTRACT),
    (LIMITS, {}, True, False, 0, CONTRACT),
    (LIMITS, {}, True, False, 8193, CONTRACT),
    (LIMITS, {}, True, False, True, CONTRACT),
    (LIMITS, {}, True, False, 4096.0, CONTRACT),
    (LIMITS, {}, True, False, IntKind(4096), CONTRACT),
    (LIMITS, {}, True, False, 10**40, CONTRACT),
    (with_limits(timeout_seconds=0.99), {}, True, False, 4096, DEADLINE),
    (with_limits(timeout_seconds=120.5), {}, True, False, 4096, DEADLINE),
    (with_limits(timeout_seconds=True), {}, True, False, 4096, DEADLINE),
    (with_limits(timeout_seconds="30"), {}, True, False, 4096, DEADLINE),
    (with_limits(timeout_seconds=math.inf), {}, True, False, 4096, DEADLINE),
    (with_limits(timeout_seconds=math.nan), {}, True, False, 4096, DEADLINE),
    (with_limits(timeout_seconds=FloatKind(30.0)), {}, True, False, 4096, DEADLINE),
    (with_limits(timeout_seconds=10**400), {}, True, False, 4096, DEADLINE),
    # The contract chain runs before the deadline check.
    (with_limits(timeout_seconds="30"), {"format": "google"}, True, False, 4096, CONTRACT),
]


@pytest.mark.parametrize("limits,config,direct_api,allow_mcp,max_tokens,expected", CONTRACT_CASES)
def test_contract_table(deliberation, limits, config, direct_api, allow_mcp, max_tokens, expected):
    if expected is None:
        got = deliberation._validate_api_limits(config, limits, direct_api, allow_mcp, max_tokens)
        assert got == {"timeout_seconds": float(limits["timeout_seconds"]), "max_candidates": 1, "sdk_retries": 0}
        assert list(got) == ["timeout_seconds", "max_candidates", "sdk_retries"]
        assert type(got["timeout_seconds"]) is float
        return
    with pytest.raises(ValueError) as err:
        deliberation._validate_api_limits(config, limits, direct_api, allow_mcp, max_tokens)
    assert str(err.value) == expected
    assert call_limits(deliberation, config=dict(SEAT, **config), limits=limits, direct_api=direct_api,
                       allow_mcp=allow_mcp, max_tokens=max_tokens) == "[error: bounded API invalid execution limits]"


def test_contract_leaves_the_callers_map_alone_and_reads_no_config_for_a_non_map(deliberation):
    limits = dict(LIMITS)
    deliberation._validate_api_limits({}, limits, True, False, 4096)
    assert limits == LIMITS and type(limits["timeout_seconds"]) is int
    with pytest.raises(ValueError):
        deliberation._validate_api_limits("not a config", None, True, False, 4096)
    with pytest.raises(AttributeError):
        deliberation._validate_api_limits("not a config", LIMITS, True, False, 4096)


# --- stand-in interpreters -----------------------------------------------------------------

@pytest.fixture
def fake_python(tmp_path, monkeypatch, deliberation):
    """Makes sys.executable a shell script with the given body; returns the record folder."""
    def make(body):
        script = tmp_path / "fake-python"
        script.write_text("#!/bin/sh\n" + textwrap.dedent(body))
        script.chmod(0o755)
        monkeypatch.setattr(sys, "executable", str(script))
        return tmp_path
    return make


RECORDER = """\
    printf '%s\\n' "$@" > "{rec}/argv"
    pwd > "{rec}/cwd"
    env > "{rec}/env"
    cat > "{rec}/stdin"
    printf 'worker reply'
"""


def test_the_launch_sends_the_packet_with_the_command_line_cwd_and_environment(deliberation, fake_python, monkeypatch):
    rec = fake_python(RECORDER.format(rec="$(dirname \"$0\")"))
    monkeypatch.setenv("HTTPS_PROXY", "http://127.0.0.1:9")
    monkeypatch.setenv("NO_PROXY", "")
    monkeypatch.setenv("OPENAI_API_KEY", "sk-must-not-travel")
    monkeypatch.delenv("SSL_CERT_FILE", raising=False)
    monkeypatch.setenv("SSL_CERT_DIR", "/etc/ssl/certs")
    config = {"format": "openai", "model_candidates": ["", None, "first", "second"], "api_key": "sk-seat",
              "env_key": "OPENAI_API_KEY", "api_url": "https://api.example/v1", "name": "Seat", "cli_path": "/x"}
    prompt = "caf\u00e9 \U0001F600"
    reply = deliberation._call_api_with_limits("seat-1", config, prompt, "system", direct_api=True,
                                               max_tokens=100, allow_mcp=False, api_limits=LIMITS)
    assert reply == "worker reply"
    packet = {"model_id": "seat-1",
              "config": {"model": "first", "format": "openai", "api_key": "sk-seat", "api_url": "https://api.example/v1"},
              "prompt": prompt, "system_prompt": "system", "max_tokens": 100,
              "limits": {"timeout_seconds": 30.0, "max_candidates": 1, "sdk_retries": 0}}
    assert (rec / "stdin").read_bytes() == json.dumps(packet).encode()
    assert (rec / "argv").read_text().splitlines() == ["-c", WORKER_COMMAND]
    module_file = deliberation.__file__
    assert (rec / "cwd").read_text().strip() == os.path.dirname(os.path.abspath(module_file))
    env = dict(line.split("=", 1) for line in (rec / "env").read_text().splitlines() if "=" in line)
    env.pop("PWD", None), env.pop("SHLVL", None), env.pop("_", None)  # the shell's own
    assert env == {"PATH": os.environ["PATH"], "HTTPS_PROXY": "http://127.0.0.1:9", "NO_PROXY": "",
                   "PYTHONPATH": os.path.dirname(os.path.dirname(os.path.realpath(module_file))),
                   "SSL_CERT_DIR": "/etc/ssl/certs",
                   "PYTHONDONTWRITEBYTECODE": "1", "KESTROW_DELIBERATE_MODEL_TIMEOUT": "30"}


def test_isolated_mode_has_a_fixed_environment_and_keeps_user_site_off(deliberation, fake_python, monkeypatch):
    rec = fake_python(RECORDER.format(rec="$(dirname \"$0\")"))
    monkeypatch.setenv("HTTPS_PROXY", "http://127.0.0.1:9")
    monkeypatch.setenv("INTERNAL_PYTEST_GUARD", "1")
    reply = deliberation._call_api_with_limits(
        "s", SEAT, "p", "", direct_api=True, max_tokens=1, allow_mcp=False,
        api_limits=with_limits(timeout_seconds=45.9), _executor_isolated="yes")
    assert reply == "worker reply"
    assert (rec / "argv").read_text().splitlines() == ["-s", "-c", WORKER_COMMAND]
    env = dict(line.split("=", 1) for line in (rec / "env").read_text().splitlines() if "=" in line)
    for shell_own in ("PWD", "SHLVL", "_"):
        env.pop(shell_own, None)
    assert set(env) == {"PATH", "TZ", "PYTHONPATH", "PYTHONDONTWRITEBYTECODE", "KESTROW_DELIBERATE_MODEL_TIMEOUT"}
    assert (env["PATH"], env["TZ"], env["KESTROW_DELIBERATE_MODEL_TIMEOUT"]) == ("/usr/bin:/bin", "UTC", "45")


def test_a_caller_without_path_gives_a_worker_without_path(deliberation, fake_python, monkeypatch):
    rec = fake_python("/usr/bin/env > \"$(dirname \"$0\")/env\"; printf ok\n")
    monkeypatch.delenv("PATH")
    assert call_limits(deliberation) == "ok"
    assert not any(line.startswith("PATH=") for line in (rec / "env").read_text().splitlines())


REFUSALS = [
    (dict(prompt=None), "[error: bounded API invalid text input]"),
    (dict(system_prompt=b"bytes"), "[error: bounded API invalid text input]"),
    (dict(config={"model_candidates": "gpt-x", "api_key": "k"}), "[error: bounded API invalid model candidates]"),
    (dict(config={"api_key": "k"}), "[bounded API configured model unavailable]"),
    (dict(config={"model_candidates": ["", None, 7], "api_key": "k"}), "[bounded API configured model unavailable]"),
    (dict(config={"model": "m", "env_key": "KD_EMPTY_KEY"}), "[bounded API credential unavailable]"),
    (dict(config={"model": "m", "env_key": ""}), "[bounded API credential unavailable]"),
    (dict(config={"model": "m"}), "[bounded API credential unavailable]"),
]


@pytest.mark.parametrize("change,expected", REFUSALS)
def test_refusals_come_before_any_worker(deliberation, fake_python, monkeypatch, change, expected):
    rec = fake_python("touch \"$(dirname \"$0\")/started\"\n")
    monkeypatch.setenv("KD_EMPTY_KEY", "")
    args = {"model_id": "m", "config": SEAT, "prompt": "p", "system_prompt": "s"}
    args.update(change)
    got = deliberation._call_api_with_limits(args["model_id"], args["config"], args["prompt"], args["system_prompt"],
                                             direct_api=True, max_tokens=10, allow_mcp=False, api_limits=LIMITS)
    assert got == expected
    assert not (rec / "started").exists()


def test_the_seat_key_wins_over_the_variable_and_an_empty_model_list_falls_back(deliberation, fake_python, monkeypatch):
    rec = fake_python("cat > \"$(dirname \"$0\")/stdin\"; printf ok\n")
    monkeypatch.setenv("KD_SEAT_KEY", "from-env")
    assert call_limits(deliberation, config={"model_candidates": [], "model": "m", "env_key": "KD_SEAT_KEY"}) == "ok"
    sent = json.loads((rec / "stdin").read_text())
    assert sent["config"] == {"model": "m", "format": "openai", "api_key": "from-env"}
    assert call_limits(deliberation, config={"model": "m", "api_key": "seat", "env_key": "KD_SEAT_KEY",
                                             "api_url": ""}) == "ok"
    assert json.loads((rec / "stdin").read_text())["config"] == {"model": "m", "format": "openai", "api_key": "seat"}


def packet_size(deliberation, prompt):
    packet = {"model_id": "m", "config": {"model": "gpt-x", "format": "openai", "api_key": "sk-test"},
              "prompt": prompt, "system_prompt": "s", "max_tokens": 10,
              "limits": {"timeout_seconds": 30.0, "max_candidates": 1, "sdk_retries": 0}}
    return len(json.dumps(packet))


@pytest.mark.parametrize("filler", ["x", "\u00e9", "\U0001F600"])
def test_the_packet_limit_is_measured_after_escaping(deliberation, fake_python, filler):
    rec = fake_python("wc -c < /dev/stdin > \"$(dirname \"$0\")/size\"; printf ok\n")
    width = len(json.dumps(filler)) - 2
    base = packet_size(deliberation, "")
    fill = 262144 - base
    prompt = filler * (fill // width) + "x" * (fill % width)
    assert packet_size(deliberation, prompt) == 262144
    got = deliberation._call_api_with_limits("m", SEAT, prompt, "s", direct_api=True, max_tokens=10,
                                             allow_mcp=False, api_limits=LIMITS)
    assert got == "ok" and int((rec / "size").read_text()) == 262144
    (rec / "size").unlink()
    got = deliberation._call_api_with_limits("m", SEAT, prompt + "x", "s", direct_api=True, max_tokens=10,
                                             allow_mcp=False, api_limits=LIMITS)
    assert got == "[error: bounded API input exceeded byte limit]"
    assert not (rec / "size").exists()


WORKER_OUTCOMES = [
    ("printf 'valid reply'; exit 1", "[bounded API worker failed]"),
    ("kill -TERM $$", "[bounded API worker failed]"),
    ("head -c 65536 /dev/zero | tr '\\0' 'a'", "a" * 65536),
    ("head -c 65537 /dev/zero | tr '\\0' 'a'", "[error: bounded API response exceeded byte limit]"),
    ("head -c 10000000 /dev/zero | tr '\\0' 'a'", "[error: bounded API response exceeded byte limit]"),
    ("printf '\\377\\376'", "[bounded API worker unavailable]"),
    ("printf '\\355\\240\\200'", "[bounded API worker unavailable]"),
    ("exit 0", "[error: bounded API returned no usable text]"),
    ("printf '  caf\\303\\251  \\n'", "  caf\u00e9  \n"),
]


@pytest.mark.parametrize("body,expected", WORKER_OUTCOMES)
def test_worker_outcomes(deliberation, fake_python, body, expected):
    fake_python("cat > /dev/null\n" + body + "\n")
    assert call_limits(deliberation) == expected


def test_a_missing_interpreter_is_unavailable(deliberation, monkeypatch, tmp_path):
    monkeypatch.setattr(sys, "executable", str(tmp_path / "no-such-python"))
    assert call_limits(deliberation) == "[bounded API worker unavailable]"
    monkeypatch.setattr(sys, "executable", None)
    assert call_limits(deliberation) == "[bounded API worker unavailable]"


@pytest.mark.parametrize("body", [
    "sleep 30",
    "trap '' TERM; sleep 30 & wait; sleep 30",
    "trap '' TERM; sleep 30 & sleep 30",
])
def test_a_worker_that_never_answers_is_ended_at_the_deadline(deliberation, fake_python, body, tmp_path):
    fake_python("echo $$ > \"$(dirname \"$0\")/pid\"; cat > /dev/null; printf partial; " + body + "\n")
    started = time.monotonic()
    got = call_limits(deliberation, limits=with_limits(timeout_seconds=1))
    took = time.monotonic() - started
    assert got == "[bounded API timeout; local worker terminated]"
    assert took < 2.5  # the deadline, plus process start-up on a loaded machine
    pid = int((tmp_path / "pid").read_text())
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)


# --- the worker end in a fresh interpreter --------------------------------------------------

STANDIN_INIT = '''
import os, sys, ctypes
_here = os.path.dirname(__file__)

def _install():
    from . import deliberation as mod
    mode = open(os.path.join(_here, "..", "mode")).read()
    def standin(model_id, config, prompt, **kw):
        with open(os.path.join(_here, "..", "call"), "w") as f:
            f.write(repr((model_id, config, prompt, sorted(kw.items()))))
        print("python noise")
        ctypes.CDLL(None).printf(b"C noise\\n")
        os.write(1, b"fd noise")
        if mode == "guard":
            return os.environ.get("INTERNAL_PYTEST_GUARD", "unset")
        if mode == "blank":
            return " \\n\\t "
        if mode == "raise":
            raise RuntimeError("boom")
        if mode == "bytes":
            return b"not text"
        if mode.startswith("size:"):
            return "\\u20ac" * (int(mode[5:]) // 3)
        return "  answer with blanks  "
    mod._call_model_single = standin
'''


@pytest.fixture
def worker_host(host_root, tmp_path):
    """A host package whose single-attempt call is a stand-in that also prints noise."""
    root = tmp_path / "worker-host"
    shutil.copytree(host_root, root)
    init = root / "ai" / "__init__.py"
    # The package loads the module itself and puts the stand-in in place.
    init.write_text(STANDIN_INIT + "\n_install()\n")

    def run(packet_bytes, mode="answer", env=None):
        (root / "mode").write_text(mode)
        full_env = {"PATH": os.environ["PATH"], "PYTHONPATH": str(root), "PYTHONDONTWRITEBYTECODE": "1"}
        full_env.update(env or {})
        done = subprocess.run([sys.executable, "-c", WORKER_COMMAND], input=packet_bytes, capture_output=True,
                              env=full_env, cwd=str(root / "ai"), timeout=60)
        call = (root / "call").read_text() if (root / "call").exists() else None
        if call:
            (root / "call").unlink()
        return done, call
    return run


def packet(**changes):
    p = {"model_id": "m", "config": {"model": "gpt-x", "format": "openai", "api_key": "sk"},
         "prompt": "q", "system_prompt": "s", "max_tokens": 10,
         "limits": {"timeout_seconds": 30.0, "max_candidates": 1, "sdk_retries": 0}}
    p.update(changes)
    return json.dumps(p).encode()


def test_the_worker_writes_only_the_reply_and_calls_the_seat_once(worker_host):
    done, call = worker_host(packet())
    assert (done.returncode, done.stdout) == (0, b"  answer with blanks  ")
    assert call == repr(("m", {"model": "gpt-x", "format": "openai", "api_key": "sk"}, "q", sorted({
        "system_prompt": "s", "direct_api": True, "allow_mcp": False, "max_tokens": 10, "model_override": "gpt-x",
        "api_limits": {"timeout_seconds": 30.0, "max_candidates": 1, "sdk_retries": 0}}.items())))


@pytest.mark.parametrize("mode,expected", [
    ("blank", b"[error: bounded API returned no usable text]"),
    ("bytes", b"[error: bounded API returned no usable text]"),
    ("raise", b"[bounded API worker failed]"),
    ("size:65535", "\u20ac".encode() * 21845),
    ("size:65538", b"[error: bounded API response exceeded byte limit]"),
], ids=["blank", "bytes", "raise", "at-limit", "over-limit"])
def test_worker_results(worker_host, mode, expected):
    done, _ = worker_host(packet(), mode=mode)
    assert (done.returncode, done.stdout) == (0, expected)


def test_the_test_switch_reaches_the_worker(worker_host):
    done, _ = worker_host(packet(), mode="guard", env={"INTERNAL_PYTEST_GUARD": "1"})
    assert done.stdout == b"1"


@pytest.mark.parametrize("data", [
    b"not json",
    b"[1, 2]",
    json.dumps({"model_id": "m"}).encode(),
    packet(seventh=1),
    b"\xef\xbb\xbf" + packet(),
    packet(prompt="x" * 262144),
])
def test_bad_input_gives_the_input_failure_and_no_call(worker_host, data):
    done, call = worker_host(data)
    assert (done.returncode, done.stdout, call) == (0, b"[bounded API worker input failed]", None)


def test_an_input_of_exactly_the_limit_is_read(worker_host):
    base = len(packet(prompt=""))
    done, call = worker_host(packet(prompt="x" * (262144 - base)))
    assert done.stdout == b"  answer with blanks  " and call is not None


def test_a_packet_without_model_fails_in_the_worker(worker_host):
    done, call = worker_host(packet(config={"format": "openai", "api_key": "sk"}))
    assert (done.stdout, call) == (b"[bounded API worker failed]", None)


def test_the_real_worker_round_trip_through_the_launch(deliberation, worker_host, host_root, monkeypatch, tmp_path):
    """The launch starts the host interpreter on the installed module and returns its reply."""
    worker_host(packet())  # prepares the stand-in host package
    root = tmp_path / "worker-host"
    monkeypatch.setattr(sys, "executable", "/usr/bin/python3")
    # The launch works from the module file's place: point it at the stand-in package's copy.
    monkeypatch.setattr(deliberation, "__file__", str(root / "ai" / os.path.basename(deliberation.__file__)))
    (root / "mode").write_text("answer")
    assert call_limits(deliberation) == "  answer with blanks  "


# --- the whole road against a stand-in vendor -------------------------------------------------

def test_a_hard_limited_call_reaches_the_stand_in_vendor_through_the_real_worker(deliberation, monkeypatch):
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fixtures"))
    from vendor_standin import REPLY_TEXT, VendorStandin
    for name in ("HTTPS_PROXY", "HTTP_PROXY", "NO_PROXY", "https_proxy", "http_proxy", "INTERNAL_PYTEST_GUARD"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setattr(sys, "executable", "/usr/bin/python3")
    with VendorStandin(lifetime=60) as vendor:
        config = {"format": "openai", "model": "ok", "api_key": "sk-bounded-secret",
                  "api_url": vendor.url("/v1/chat/completions")}
        reply = deliberation._call_model("seat", config, "hello", "", direct_api=True, max_tokens=64,
                                         api_limits=LIMITS)
        assert reply == REPLY_TEXT
        assert len(vendor.requests) == 1
        body = json.loads(vendor.requests[0]["body"])
        assert body["model"] == "ok" and body["messages"][-1]["content"] == "hello"
        started = time.monotonic()
        hung = dict(config, model="hang")
        reply = deliberation._call_model("seat", hung, "hello", "", direct_api=True, max_tokens=64,
                                         api_limits=with_limits(timeout_seconds=2))
        took = time.monotonic() - started
    assert reply == "[bounded API timeout; local worker terminated]"
    assert took < 3.0  # the contract's deadline, plus process start-up on a loaded machine
    assert "sk-bounded-secret" not in reply


def test_the_test_switch_passes_through_to_a_real_worker(deliberation, monkeypatch):
    monkeypatch.setattr(sys, "executable", "/usr/bin/python3")
    monkeypatch.setenv("INTERNAL_PYTEST_GUARD", "1")
    got = deliberation._call_api_with_limits("seat", SEAT, "p", "s", direct_api=True, max_tokens=10,
                                             allow_mcp=False, api_limits=LIMITS)
    assert got.startswith("[seat skipped under INTERNAL_PYTEST_GUARD=1")
