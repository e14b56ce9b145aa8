"""The child-process runner against subprocess.run, with the same stand-in tools."""
import os
import signal
import subprocess
import threading
import time

import pytest


def script(folder, name, body, mode=0o755):
    path = folder / name
    path.write_text(body if body.startswith("#!") else "#!/bin/sh\n" + body)
    path.chmod(mode)
    return str(path)


def ours(probe, argv, input=b"", **kw):
    r = probe.process_run(argv, input, kw.get("cwd"), kw.get("env"), kw.get("timeout", 0.0),
                          kw.get("use_pidfd", True))
    return r["returncode"], r["stdout"], r["stderr"], r["timed_out"]


def pythons(argv, input=b"", cwd=None, env=None, timeout=None):
    env_map = None if env is None else dict(e.split("=", 1) for e in env)
    try:
        r = subprocess.run(argv, input=input, capture_output=True, cwd=cwd, env=env_map,
                           timeout=timeout)
        return r.returncode, r.stdout, r.stderr, False
    except subprocess.TimeoutExpired as e:
        return None, e.stdout or b"", e.stderr or b"", True


def sh(command):
    return ["/bin/sh", "-c", command]


RUNS = [
    ("exit status", sh("exit 3"), b""),
    ("killed by SIGKILL", sh("kill -9 $$"), b""),
    ("killed by SIGTERM", sh("echo before; kill -15 $$"), b""),
    ("both streams, raw bytes", sh(r"printf 'a\r\nb\000\377'; printf 'e\r' >&2"), b""),
    ("input echoed", ["/bin/cat"], bytes(range(256)) * 40000),
    ("input ignored", sh("exit 0"), b"x" * (4 << 20)),
    ("input partly read", sh("head -c 5; echo; echo done >&2"), b"0123456789" * 100000),
    ("empty input gives EOF", sh("cat; echo end"), b""),
    ("arguments verbatim", ["/bin/sh", "-c", 'printf "[%s]" "$@"', "z", "", "a b", "é"], b""),
    ("signal dispositions", sh("grep -E '^Sig(Ign|Blk)' /proc/self/status"), b""),
    ("descriptors seen", sh("ls /proc/self/fd"), b""),
]


@pytest.mark.parametrize("use_pidfd", [True, False], ids=["pidfd", "backoff"])
@pytest.mark.parametrize("name,argv,data", RUNS, ids=[r[0] for r in RUNS])
def test_runs_match_subprocess(probe, name, argv, data, use_pidfd):
    assert ours(probe, argv, data, use_pidfd=use_pidfd) == pythons(argv, data)


def test_env_cwd_and_path_lookup_match_subprocess(probe, tmp_path):
    first, second = tmp_path / "first", tmp_path / "second"
    first.mkdir()
    second.mkdir()
    script(first, "tool", "echo no\n", mode=0o644)  # not executable: skipped
    script(second, "tool", 'echo "$0 in $(/bin/pwd)"; /usr/bin/env | /usr/bin/sort\n')
    env = ["PATH=%s:%s" % (first, second), "A=1", "B=two words"]
    cases = [
        dict(argv=["tool"], env=env),
        dict(argv=["tool"], env=env, cwd=str(tmp_path)),
        dict(argv=["./tool"], cwd=str(second)),
        dict(argv=["sh", "-c", "echo $0; env"], env=[]),  # no PATH: the default path
        dict(argv=["/usr/bin/env"], env=[]),
    ]
    for c in cases:
        argv = c.pop("argv")
        assert ours(probe, argv, **c) == pythons(argv, **c), (argv, c)


def start_error(fn):
    try:
        fn()
    except OSError as e:
        return e.errno, str(e)
    return None


def test_start_failures_match_subprocess(probe, tmp_path):
    plain = script(tmp_path, "plain", "echo hi\n", mode=0o644)
    garbage = tmp_path / "garbage"
    garbage.write_bytes(b"\x7f\x01\x02garbage")
    garbage.chmod(0o755)
    no_interp = script(tmp_path, "no_interp", "#!/nonexistent/interp\n")
    denied = tmp_path / "denied"
    denied.mkdir()
    script(denied, "tool", "exit 0\n", mode=0o644)
    ok = script(tmp_path, "ok", "exit 0\n")
    cases = [
        dict(argv=["/nonexistent/tool"]),
        dict(argv=[plain]),
        dict(argv=[str(tmp_path)]),
        dict(argv=[str(garbage)]),
        dict(argv=[no_interp]),
        dict(argv=[plain + "/sub"]),
        dict(argv=["nosuch-tool-kd"]),
        dict(argv=["tool"], env=["PATH=/nonexistent:%s:%s" % (tmp_path / "missing", denied)]),
        dict(argv=[ok], cwd=str(tmp_path / "gone")),
        dict(argv=[ok], cwd=plain),
        dict(argv=["/nonexistent/tool"], cwd=str(tmp_path / "gone")),
    ]
    for c in cases:
        argv = c.pop("argv")
        theirs = start_error(lambda: pythons(argv, b"in", **c))
        assert theirs is not None
        assert start_error(lambda: ours(probe, argv, b"in", **c)) == theirs, (argv, c)


@pytest.mark.parametrize("use_pidfd", [True, False], ids=["pidfd", "backoff"])
def test_deadline_kills_the_child_and_keeps_its_output(probe, use_pidfd):
    argv = sh("echo partial; echo err >&2; exec sleep 1000")
    code, out, err, timed_out = ours(probe, argv, timeout=0.5, use_pidfd=use_pidfd)
    assert (code, timed_out) == (-9, True)
    assert (out, err, True) == pythons(argv, timeout=0.5)[1:]


def ended_soon(pid, seconds=5.0):
    """True once pid is gone or a zombie; a process still alive then is killed."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    return False


@pytest.mark.parametrize("use_pidfd", [True, False], ids=["pidfd", "backoff"])
@pytest.mark.parametrize("child_tail,timeout,expected", [
    ("exec sleep 1000", 0.5, (-9, b"started\n", b"", True)),
    ("exit 7", 20, (7, b"started\n", b"", False)),
], ids=["child-sleeps", "child-exits"])
def test_descendant_holding_the_pipes_ends_with_the_child(probe, tmp_path, use_pidfd, child_tail,
                                                          timeout, expected):
    # subprocess.run waits for the child alone and leaves the descendant running (until the
    # timeout when the child exits first). Here the child leads a group of its own, which
    # ends at the deadline, or at once when the child exits, its output being its answer.
    pid_file = tmp_path / "sleeper.pid"
    argv = sh("sleep 30 & echo $! > '%s'; echo started; %s" % (pid_file, child_tail))
    started = time.monotonic()
    assert ours(probe, argv, timeout=timeout, use_pidfd=use_pidfd) == expected
    assert time.monotonic() - started < 10
    assert ended_soon(int(pid_file.read_text()))


def test_standard_input_from_dev_null(probe):
    r = probe.process_run(sh("readlink /proc/self/fd/0"), b"", None, None, 10.0, True, stdin_devnull=True)
    assert (r["returncode"], r["stdout"]) == (0, b"/dev/null\n")


def test_runs_from_many_threads_release_the_interpreter(probe):
    results = {}

    def worker(i):
        data = bytes([65 + i]) * (300 << 10)
        results[i] = ours(probe, ["/bin/cat"], data, timeout=30) == (0, data, b"", False)

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(10)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {i: True for i in range(10)}


def test_malformed_arguments_raise_value_error(probe):
    with pytest.raises(ValueError, match="embedded null byte"):
        ours(probe, ["/bin/true", "a\0b"])
    with pytest.raises(ValueError, match="embedded null byte"):
        subprocess.run(["/bin/true", "a\0b"])
