"""The round-one solos lock: the file byte for byte, where it goes, and how it fails."""
import hashlib
import json
import logging
import os
import re

import pytest

STAMP = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")
FAILED = "STR-200: failed to lock round-1 solos: "


@pytest.fixture
def solos(deliberation, monkeypatch, tmp_path, caplog):
    """The lock with a stand-in stance reader and DELIBERATION_DIR in a temporary folder."""
    caplog.set_level(logging.DEBUG, logger="kestrow.deliberation")
    folder = tmp_path / "deliberations"
    monkeypatch.setattr(deliberation, "DELIBERATION_DIR", folder)
    read = []

    def stance(reply):
        read.append(reply)
        if reply == "boom":
            raise ValueError("unreadable")
        return "agree" if "AGREE" in str(reply) else "disagree"
    monkeypatch.setattr(deliberation, "_extract_stance_relaxed", stance, raising=False)

    def lock(round1, question="Ship it?", save_path=None, deliberation_id="deliberation_20261226_120000_abcdef12"):
        return deliberation._str200_lock_solos(deliberation_id=deliberation_id, started_at="2026-12-26T12:00:00Z",
                                               question=question, round1_responses=round1, save_path=save_path)
    lock.folder = folder
    lock.read = read
    return lock


def warnings(caplog):
    return [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]


def test_file_byte_for_byte(solos, caplog):
    round1 = {"openai": "VERDICT: AGREE \u00e9\U0001F600", "anthropic": "boom", "gemini": "[gemini error: timeout]"}
    path = solos(round1, question="Caf\u00e9?")
    assert path == str(solos.folder / "deliberation_20261226_120000_abcdef12.solos.json")
    raw = open(path, "rb").read()
    record = json.loads(raw)
    assert STAMP.fullmatch(record["locked_at"])
    expected = {
        "deliberation_id": "deliberation_20261226_120000_abcdef12",
        "started_at": "2026-12-26T12:00:00Z",
        "question_hash": hashlib.sha256("Caf\u00e9?".encode("utf-8")).hexdigest(),
        "locked_at": record["locked_at"],
        "solos": {
            "openai": {"response": round1["openai"], "tool_uses": [], "stance": "agree"},
            "anthropic": {"response": "boom", "tool_uses": [], "stance": "unknown"},
            "gemini": {"response": round1["gemini"], "tool_uses": [], "stance": "disagree"},
        },
    }
    assert raw == json.dumps(expected, indent=2).encode("ascii")
    assert b"\\ud83d\\ude00" in raw and b'"tool_uses": [],' in raw
    assert solos.read == list(round1.values()) and warnings(caplog) == []


def test_empty_map_and_empty_question(solos):
    path = solos({}, question="")
    record = json.loads(open(path).read())
    assert record["solos"] == {} and record["question_hash"] == hashlib.sha256(b"").hexdigest()
    assert open(path).read().endswith('"solos": {}\n}')


def test_without_a_stance_reader_every_stance_is_unknown(solos, deliberation, monkeypatch):
    monkeypatch.delattr(deliberation, "_extract_stance_relaxed", raising=False)
    record = json.loads(open(solos({"a": "VERDICT: AGREE"})).read())
    assert record["solos"]["a"]["stance"] == "unknown"


@pytest.mark.parametrize("save_path, expected", [
    ("/data/runs/run1.json", "/data/runs/run1.solos.json"),
    ("/data/runs/run1.final.json", "/data/runs/run1.final.solos.json"),
    ("/data/runs/run1", "/data/runs/run1.solos.json"),
    ("/data/runs/.hidden", "/data/runs/.hidden.solos.json"),
    ("/data/runs/.hidden.json", "/data/runs/.hidden.solos.json"),
    ("/data/runs/run1.", "/data/runs/run1..solos.json"),
    ("/data//runs/./run1.json", "/data/runs/run1.solos.json"),
    ("/data/runs/out/", "/data/runs/out.solos.json"),
    ("run1.json", "run1.solos.json"),
    ("~/runs/run1.json", "~/runs/run1.solos.json"),
    ("../up/run1.json", "../up/run1.solos.json"),
])
def test_solos_path_table(solos, tmp_path, monkeypatch, save_path, expected):
    work = tmp_path / "work" / "cwd"
    work.mkdir(parents=True)
    monkeypatch.chdir(work)
    if save_path.startswith("/"):
        save_path = str(tmp_path) + save_path
        expected = str(tmp_path) + expected
    got = solos({"a": "x"}, save_path=save_path)
    assert got == expected
    assert os.path.isfile(got)


@pytest.mark.parametrize("save_path", [None, ""])
def test_no_save_path_names_the_file_after_the_run(solos, save_path):
    assert solos({"a": "x"}, save_path=save_path) == str(solos.folder / "deliberation_20261226_120000_abcdef12.solos.json")
    assert solos.folder.is_dir()


def test_existing_file_is_overwritten_silently(solos, caplog):
    first = solos({"a": "one"})
    second = solos({"b": "two"})
    assert first == second and json.loads(open(second).read())["solos"] == {"b": {"response": "two", "tool_uses": [],
                                                                                   "stance": "disagree"}}
    assert warnings(caplog) == []


def test_a_file_where_the_folder_should_be(solos, tmp_path, caplog):
    (tmp_path / "blocker").write_text("x")
    assert solos({"a": "x"}, save_path=str(tmp_path / "blocker" / "run.json")) is None
    assert [w.startswith(FAILED) for w in warnings(caplog)] == [True]
    assert solos.read == []


@pytest.mark.parametrize("round1, question, read", [
    ({"a": "x"}, None, ["x"]),                 # fails at the digest: the stances were read
    (None, "q", []),                           # fails at the map
    ({"a": "x"}, "\ud800", ["x"]),             # not encodable as UTF-8
    ({"a": {1, 2}}, "q", [{1, 2}]),            # no JSON form
])
def test_failures_log_one_warning_and_write_nothing(solos, caplog, round1, question, read):
    assert solos(round1, question=question) is None
    assert solos.folder.is_dir() and list(solos.folder.iterdir()) == []
    got = warnings(caplog)
    assert len(got) == 1 and got[0].startswith(FAILED), got
    assert solos.read == read


def test_failure_message_is_the_hosts_text(solos, caplog):
    solos(None)
    assert warnings(caplog) == [FAILED + "'NoneType' object has no attribute 'items'"]


def test_interrupt_passes_through(solos, deliberation, monkeypatch):
    def interrupted(reply):
        raise KeyboardInterrupt
    monkeypatch.setattr(deliberation, "_extract_stance_relaxed", interrupted, raising=False)
    with pytest.raises(KeyboardInterrupt):
        solos({"a": "x"})


def test_arguments_are_keywords_only(deliberation):
    with pytest.raises(TypeError):
        deliberation._str200_lock_solos("id", "t", "q", {}, None)
    with pytest.raises(TypeError):
        deliberation._str200_lock_solos(deliberation_id="id", started_at="t", question="q", round1_responses={})


def test_with_the_modules_own_stance_reader(deliberation, monkeypatch, tmp_path):
    if not hasattr(deliberation, "_extract_stance_relaxed"):
        pytest.skip("the stance reader is not bound")
    monkeypatch.setattr(deliberation, "DELIBERATION_DIR", tmp_path)
    path = deliberation._str200_lock_solos(deliberation_id="d", started_at="s", question="q",
                                           round1_responses={"a": "VERDICT: AGREE", "b": 5}, save_path=None)
    solos = json.loads(open(path).read())["solos"]
    assert (solos["a"]["stance"], solos["b"]["stance"]) == ("agree", "unknown")  # a number makes it raise
