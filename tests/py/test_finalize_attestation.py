"""Automatic attestation with a stand-in `node` on PATH and stand-in attestation scripts."""
import json
import logging
import os
import pathlib

import pytest

from conftest import run_python

FAKE_NODE_DIR = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "attest"
RETURNED = "auto-attest script returned "
HELPER = "auto-attest helper exception: "
SUMMARY = {"attestation_id": "att-1", "replay_uri": "kestrow://replay/att-1", "path": "/b/bundle.json",
           "signing_key_fingerprint": "ab:cd"}


@pytest.fixture
def attest(deliberation, monkeypatch, tmp_path, caplog):
    """Runs _auto_attest_transcript with a script whose body the test gives."""
    caplog.set_level(logging.DEBUG, logger="kestrow.deliberation")
    monkeypatch.setenv("PATH", f"{FAKE_NODE_DIR}:{os.environ['PATH']}")
    monkeypatch.delenv("KESTROW_AUTO_ATTEST", raising=False)
    record = tmp_path / "node-record.txt"
    monkeypatch.setenv("NODE_RECORD", str(record))
    script = tmp_path / "private" / "scripts" / "attest-deliberation-mvp.js"
    script.parent.mkdir(parents=True)
    out_dir = tmp_path / "home" / ".kestrow" / "evidence"
    monkeypatch.setattr(deliberation, "_ATTEST_SCRIPT", script)
    monkeypatch.setattr(deliberation, "_ATTEST_OUT_DIR", out_dir)
    transcript = tmp_path / "run.json"
    transcript.write_text("{}")

    def run(body=None, path=transcript):
        if body is not None:
            script.write_text(body)
        return deliberation._auto_attest_transcript(str(path) if isinstance(path, pathlib.Path) else path)

    def calls():
        if not record.exists():
            return None
        lines = record.read_text().splitlines()
        return {"cwd": lines[0][4:], "args": [l[4:] for l in lines if l.startswith("arg=")],
                "stdin_file": lines[-2][11:], "stdin": lines[-1][6:]}
    run.calls = calls
    run.script, run.out_dir, run.transcript = script, out_dir, transcript
    return run


def logged(caplog):
    return [(r.levelname, r.getMessage()) for r in caplog.records]


def printing(summary_text, status=0, stderr=""):
    return f"cat <<'EOF'\n{summary_text}\nEOF\nprintf '%s' '{stderr}' >&2\nexit {status}\n"


def test_command_line_and_summary(attest, caplog):
    body = '[ -d "$2" ] || exit 9\n' + printing(json.dumps(SUMMARY))
    assert attest(body) == SUMMARY
    call = attest.calls()
    assert call["args"] == [str(attest.script), str(attest.transcript), str(attest.out_dir)]
    assert call["cwd"] == os.getcwd() and call["stdin"] == ""
    assert call["stdin_file"] == "/dev/null"  # nothing of the host's to wait on or read
    assert logged(caplog) == []


@pytest.mark.parametrize("value, runs", [("0", False), ("false", True), ("0 ", True), ("", True),
                                         ("00", True), (None, True)])
def test_auto_attest_switch(attest, monkeypatch, value, runs):
    if value is not None:
        monkeypatch.setenv("KESTROW_AUTO_ATTEST", value)
    got = attest(printing(json.dumps(SUMMARY)))
    assert (got == SUMMARY) is runs and (attest.calls() is not None) is runs
    assert attest.out_dir.exists() is runs


def test_silent_paths_start_nothing(attest, tmp_path, caplog):
    assert attest(path="") is None and attest(path=None) is None
    assert attest(path=tmp_path / "missing.json") is None
    (tmp_path / "dangling").symlink_to(tmp_path / "nowhere")
    assert attest(path=tmp_path / "dangling") is None
    assert attest.calls() is None and not attest.out_dir.exists()
    attest.script.unlink(missing_ok=True)
    assert attest() is None and attest.calls() is None and logged(caplog) == []


def test_a_folder_is_handed_over(attest, tmp_path):
    assert attest(printing(json.dumps(SUMMARY)), path=tmp_path) == SUMMARY
    assert attest.calls()["args"][1] == str(tmp_path)


def test_relative_transcript_path_reaches_the_script_unchanged(attest, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert attest(printing(json.dumps(SUMMARY)), path="run.json") == SUMMARY
    assert attest.calls()["args"][1] == "run.json"


@pytest.mark.parametrize("stdout, result, warned", [
    ("", None, False),
    ("attesting...\n" + json.dumps(SUMMARY), None, False),
    (json.dumps(SUMMARY) + "\nsecond line", None, True),
    ("   " + json.dumps(SUMMARY) + "\n", SUMMARY, False),
    ("{not json", None, True),
    ('{"attestation_id": ""}', {"attestation_id": ""}, False),
    ("[1, 2]", None, False),
])
def test_summary_contract(attest, caplog, stdout, result, warned):
    assert attest(printing(stdout)) == result
    assert [level for level, m in logged(caplog) if m.startswith(HELPER)] == (["WARNING"] if warned else [])


def test_non_zero_exit_logs_status_and_300_characters(attest, caplog):
    err = "e" * 290 + "\u00e9" * 710
    assert attest(printing(json.dumps(SUMMARY), status=2, stderr=err)) is None
    assert logged(caplog) == [("WARNING", RETURNED + "2: " + err[:300])]


def test_exit_one_with_empty_stderr(attest, caplog):
    assert attest("exit 1\n") is None
    assert logged(caplog) == [("WARNING", RETURNED + "1: ")]


def test_killed_by_a_signal_reports_minus_the_signal(attest, caplog):
    assert attest("kill -TERM $$\n") is None
    assert logged(caplog) == [("WARNING", RETURNED + "-15: ")]


def test_stderr_line_ends_are_converted(attest, caplog):
    assert attest("printf 'a\\r\\nb\\rc' >&2\nexit 3\n") is None
    assert logged(caplog) == [("WARNING", RETURNED + "3: a\nb\nc")]


def test_undecodable_output(attest, caplog):
    assert attest("printf '{\\377}'\n") is None
    [(level, message)] = logged(caplog)
    assert message.startswith(HELPER + "'utf-8' codec can't decode byte 0xff")


def test_node_missing_from_path(attest, monkeypatch, caplog, tmp_path):
    empty = tmp_path / "empty-bin"
    empty.mkdir()
    monkeypatch.setenv("PATH", str(empty))
    assert attest(printing(json.dumps(SUMMARY))) is None
    assert logged(caplog) == [("WARNING", HELPER + "[Errno 2] No such file or directory: 'node'")]
    assert attest.out_dir.is_dir()


def test_a_file_at_the_output_folder(attest, caplog):
    attest.out_dir.parent.mkdir(parents=True)
    attest.out_dir.write_text("not a folder")
    assert attest(printing(json.dumps(SUMMARY))) is None
    assert attest.calls() is None
    [(level, message)] = logged(caplog)
    assert level == "WARNING" and message.startswith(HELPER + "[Errno 17] File exists")


def test_script_path_is_fixed_at_start_up(host_root, tmp_path):
    # An empty root is resolved against the working folder of the load, not of the call.
    first, later = tmp_path / "first", tmp_path / "later"
    for folder, ident in ((first, "first"), (later, "later")):
        (folder / "scripts").mkdir(parents=True)
        (folder / "scripts" / "attest-deliberation-mvp.js").write_text(
            f"echo '{{\"attestation_id\": \"{ident}\"}}'\n")
    (later / "t.json").write_text("{}")
    code = f"""
import os, ai.deliberation as d
os.chdir({str(later)!r})
print(d._auto_attest_transcript('t.json')['attestation_id'], d._ATTEST_SCRIPT)
"""
    r = run_python(host_root, code, cwd=str(first), env={
        "HOME": str(tmp_path / "home"), "KESTROW_PRIVATE_ROOT": "", "NODE_RECORD": None,
        "PATH": f"{FAKE_NODE_DIR}:{os.environ['PATH']}"})
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["first", str(first / "scripts" / "attest-deliberation-mvp.js")]
