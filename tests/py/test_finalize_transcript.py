"""Transcript finalization: the branches, the file on disk, the summary row, attestation."""
import enum
import functools
import json
import logging
import os
import pathlib
import re
import sys
from typing import NamedTuple

import pytest

FAKE_NODE_DIR = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "attest"
ROW_KEYS = ["id", "question", "context", "scope", "models_participated", "rounds", "status", "final_verdict",
            "transcript_saved", "ledger_items_created"]


class Level(enum.IntEnum):
    HIGH = 3


class Tall(float):
    pass


def transcript(**extra):
    t = {"question": "Ship the caf\u00e9 release?", "context": "ctx", "scope": "operational",
         "rounds": [{"responses": {"openai": "VERDICT: AGREE", "grok": "VERDICT: AGREE"}},
                    {"responses": {"gemini": "VERDICT: DISAGREE"}}],
         "timing": {"openai": [], "grok": [], "gemini": [], "claude": []},
         "final_verdict": "AGREE", "deliberation_id": "deliberation_x"}
    t.update(extra)
    return t


@pytest.fixture
def fin(deliberation, monkeypatch, home, tmp_path, caplog):
    """Finalization with a recording sync module and attestation, HOME and the fallback
    folder in temporary folders."""
    import ai.supabase_sync as sync
    sync.calls.clear()
    caplog.set_level(logging.DEBUG, logger="kestrow.deliberation")
    fallback = tmp_path / "fallback"
    monkeypatch.setattr(deliberation, "DELIBERATION_DIR", fallback)
    attested = []
    summary = {"value": {"attestation_id": "att-1", "replay_uri": "kestrow://att-1", "path": "/b/att-1.json"}}

    def auto_attest(path):
        attested.append(path)
        value = summary["value"]
        if isinstance(value, BaseException):
            raise value
        return value
    monkeypatch.setattr(deliberation, "_auto_attest_transcript", auto_attest)

    def run(t, save_path=None, **kwargs):
        return deliberation._finalize_deliberation_for_tier(t, save_path, **kwargs)
    run.sync, run.attested, run.summary = sync, attested, summary
    run.default = home / ".kestrow" / "assistant" / "deliberations"
    run.fallback = fallback
    return run


def logged(caplog):
    return [(r.levelname, r.getMessage()) for r in caplog.records]


def rows(fin):
    return [c[1] for c in fin.sync.calls if c[0] == "sync_deliberation"]


def bundles(fin):
    return [c[1:] for c in fin.sync.calls if c[0] == "sync_attestation_bundle"]


def on_disk(path):
    raw = pathlib.Path(path).read_bytes()
    loaded = json.loads(raw)
    assert raw == json.dumps(loaded, indent=2).encode("ascii")
    return loaded


# --- branches ----------------------------------------------------------------------------

def test_executor_review_takes_over(fin, deliberation, caplog):
    from ai.frontend.shipping_provider import ProviderReview
    result = object()

    class Review(ProviderReview):
        def finalize(self, t, save_path):
            self.got = (t, save_path)
            return result
    review = Review()
    t = transcript()
    save = str(fin.default / "deliberation_1.json")
    with deliberation._executor_review_context(review):
        assert fin(t, save) is result
    assert review.got[0] is t and review.got[1] == save
    assert "saved_to" not in t and not fin.default.exists() and not fin.fallback.exists()
    assert fin.sync.calls == [] and fin.attested == [] and logged(caplog) == []


def test_executor_review_errors_reach_the_caller(fin, deliberation):
    from ai.frontend.shipping_provider import ProviderReview

    class Review(ProviderReview):
        def finalize(self, t, save_path):
            raise LookupError("review refused")
    with deliberation._executor_review_context(Review()), pytest.raises(LookupError, match="review refused"):
        fin(transcript(), None)


def test_default_folder_creates_exclusively_and_stops(fin, caplog):
    t = transcript()
    save = str(fin.default) + "//./deliberation_1.json"
    assert fin(t, save, do_supabase_sync=True) is t
    assert t["saved_to"] == str(fin.default / "deliberation_1.json")
    assert on_disk(t["saved_to"]) == transcript()
    assert fin.sync.calls == [] and fin.attested == [] and logged(caplog) == []


@pytest.mark.parametrize("kind", ["file", "dangling symlink", "folder"])
def test_default_folder_never_overwrites(fin, tmp_path, kind):
    fin.default.mkdir(parents=True)
    target = fin.default / "deliberation_1.json"
    if kind == "file":
        target.write_text("other run")
    elif kind == "dangling symlink":
        target.symlink_to(tmp_path / "nowhere")
    else:
        target.mkdir()
    t = transcript()
    with pytest.raises(FileExistsError):
        fin(t, str(target))
    assert "saved_to" not in t
    if kind == "file":
        assert target.read_text() == "other run"
    assert not (tmp_path / "nowhere").exists()


def test_engine_named_default_path_gets_a_suffix(fin):
    fin.default.mkdir(parents=True)
    (fin.default / "deliberation_1.json").write_text("other run")
    t = transcript()
    fin(t, str(fin.default / "deliberation_1.json"), engine_named_path=True)
    assert t["saved_to"] == str(fin.default / "deliberation_1_2.json")
    assert (fin.default / "deliberation_1.json").read_text() == "other run"
    assert on_disk(t["saved_to"]) == transcript()


def test_plain_branch_overwrites_the_callers_file_then_syncs_and_attests(fin, tmp_path, caplog):
    save = tmp_path / "runs" / "run.final.json"
    save.parent.mkdir()
    save.write_text("old content that is longer than the new one" * 1000)
    t = transcript()
    assert fin(t, save) is t
    assert t["saved_to"] is save  # the caller's value unchanged
    assert on_disk(save) == transcript()
    [row] = rows(fin)
    assert list(row) == ROW_KEYS
    assert row["id"] == "run.final" and row["transcript_saved"] is save
    assert fin.attested == [save]
    assert (t["att_id"], t["replay_uri"]) == ("att-1", "kestrow://att-1")
    assert list(t)[-3:] == ["saved_to", "att_id", "replay_uri"]
    assert bundles(fin) == [("/b/att-1.json", "att-1")]
    assert logged(caplog) == [("INFO", "deliberation auto-attested: att-1 -> kestrow://att-1")]


def test_fallback_file_without_a_save_path(fin):
    first, second = transcript(), transcript()
    fin(first, None)
    fin(second, "", do_supabase_sync=False)
    first_path, second_path = pathlib.Path(first["saved_to"]), pathlib.Path(second["saved_to"])
    assert first_path.parent == second_path.parent == fin.fallback
    assert re.fullmatch(r"deliberation_\d{8}_\d{6}\.json", first_path.name)
    # Within the same second the second run gets a suffix; never the first run's file.
    assert re.fullmatch(r"deliberation_\d{8}_\d{6}(_2)?\.json", second_path.name) and first_path != second_path
    assert on_disk(first_path) == on_disk(second_path) == transcript()
    assert fin.attested == [first["saved_to"], second["saved_to"]]
    assert [(r["id"], r["transcript_saved"]) for r in rows(fin)] == [(first_path.stem, first["saved_to"])]


def test_fallback_clash_within_one_second(fin, deliberation):
    # Both names taken in advance for every second of the run: the suffix is what saves it.
    import datetime
    fin.fallback.mkdir(parents=True)
    now = datetime.datetime.now()
    for delta in range(0, 3):
        stamp = (now + datetime.timedelta(seconds=delta)).strftime("%Y%m%d_%H%M%S")
        (fin.fallback / f"deliberation_{stamp}.json").write_text("other run")
    t = transcript()
    fin(t, None)
    assert re.fullmatch(r"deliberation_\d{8}_\d{6}_2\.json", pathlib.Path(t["saved_to"]).name)
    assert fin.attested == [t["saved_to"]] and rows(fin)[0]["transcript_saved"] == t["saved_to"]
    assert rows(fin)[0]["id"] == pathlib.Path(t["saved_to"]).stem
    assert on_disk(t["saved_to"]) == transcript()


@pytest.mark.parametrize("spelling, default_branch", [
    ("{default}/x.json", True),
    ("{default}//x.json", True),
    ("{default}/./x.json", True),
    ("{default}/", False),                 # the folder itself: its parent is ~/.kestrow/assistant
    ("/{default}/x.json", None),           # exactly two leading slashes stay two
    ("{default}/sub/x.json", False),
    ("{default}/../deliberations/x.json", False),
    ("{link}/x.json", False),
    ("~/.kestrow/assistant/deliberations/x.json", False),
    (".kestrow/assistant/deliberations/x.json", False),
])
def test_path_comparison(fin, home, tmp_path, monkeypatch, spelling, default_branch):
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    fin.default.mkdir(parents=True)
    link = tmp_path / "link"
    link.symlink_to(fin.default)
    save = spelling.format(default=fin.default, link=link)
    if default_branch is None:
        default_branch = False
        assert save.startswith("//") and not save.startswith("///")
    t = transcript()
    if save.endswith("/"):
        # Its parent is ~/.kestrow/assistant: the plain branch, which cannot write a folder.
        with pytest.raises(IsADirectoryError):
            fin(t, save)
        return
    fin(t, save)
    if default_branch:
        assert t["saved_to"] == os.path.normpath(save) and fin.attested == []
    else:
        assert t["saved_to"] == save and fin.attested == [save] and len(rows(fin)) == 1


def test_default_folder_follows_home_at_each_call(fin, deliberation, monkeypatch, tmp_path):
    other = tmp_path / "other-home"
    monkeypatch.setenv("HOME", str(other))
    t = transcript()
    fin(t, str(other / ".kestrow" / "assistant" / "deliberations" / "d.json"))
    assert fin.attested == []


# --- the file --------------------------------------------------------------------------------

def test_file_holds_the_transcript_as_on_entry(fin, tmp_path):
    t = transcript(note="\U0001F600 \u00e9 / \\ \"", score=0.1, big=10 ** 30, nan=float("nan"), flag=True)
    save = tmp_path / "t.json"
    fin(t, str(save))
    raw = save.read_bytes()
    assert raw.isascii() and b"\\ud83d\\ude00" in raw and b"\\u00e9" in raw
    expected = transcript(note="\U0001F600 \u00e9 / \\ \"", score=0.1, big=10 ** 30, nan=float("nan"), flag=True)
    assert raw.decode() == json.dumps(expected, indent=2)
    assert not {"saved_to", "att_id", "replay_uri"} & set(json.loads(raw))


class Vote(NamedTuple):
    seat: str
    weight: float


def awkward():
    """Content the file is written from in place: every key kind, numbers past int64,
    floats, lone surrogates, subclasses and named tuples."""
    return {"keys": {None: 1, True: 2, 3: 3, 2.5: 4, 2 ** 70: 5, "\u00e9": 6},
            "numbers": [2 ** 64, -2 ** 100, 0.1, 1e300, float("-inf"), Level.HIGH, Tall(2.5)],
            "texts": ["\ud800", "a\udfffb", "\x00\x1f\x7f", "\U0010ffff"],
            "votes": [Vote("grok", 0.5), (1, [2, {"3": ()}])], "nested": [[[[{}]]]] * 3}


def test_file_is_pythons_json_of_awkward_content(fin, tmp_path):
    for branch, save in (("caller", tmp_path / "t.json"), ("default", fin.default / "t.json")):
        t = transcript(**awkward())
        fin(t, str(save))
        assert save.read_text() == json.dumps(transcript(**awkward()), indent=2), branch


@pytest.mark.parametrize("bad, error", [
    ({"votes": {(1, 2): "tuple key"}}, "keys must be str, int, float, bool or None, not tuple"),
    ({"votes": [frozenset()]}, "Object of type frozenset is not JSON serializable"),
    ({"digits": 10 ** 5000}, "Exceeds the limit"),
    ({"deep": functools.reduce(lambda v, _: [v], range(2000), [])}, "maximum recursion depth"),
])
def test_content_the_file_cannot_hold_writes_nothing(fin, tmp_path, bad, error):
    folder = tmp_path / "saves"
    folder.mkdir()
    save = folder / "c.json"
    t = transcript(**bad)
    with pytest.raises((TypeError, ValueError, RecursionError), match=error):
        fin(t, str(save))
    assert list(folder.iterdir()) == [] and "saved_to" not in t


@pytest.mark.parametrize("where", ["default", "caller", "fallback"])
def test_a_value_without_json_form_writes_nothing(fin, tmp_path, where):
    t = transcript(bad={1, 2})
    save = {"default": str(fin.default / "d.json"), "caller": str(tmp_path / "c.json"), "fallback": None}[where]
    if where == "caller":
        pathlib.Path(save).write_text("kept")
    with pytest.raises(TypeError, match="Object of type set is not JSON serializable"):
        fin(t, save)
    assert "saved_to" not in t
    if where == "default":
        assert not pathlib.Path(save).exists()  # no empty file holds the name
    if where == "caller":
        assert pathlib.Path(save).read_text() == "kept"
    if where == "fallback":
        assert not fin.fallback.exists() or list(fin.fallback.iterdir()) == []
    assert fin.attested == []


def test_write_errors_reach_the_caller(fin, tmp_path):
    (tmp_path / "blocker").write_text("x")
    t = transcript()
    with pytest.raises(FileExistsError):
        fin(t, str(tmp_path / "blocker" / "t.json"))
    assert "saved_to" not in t


# --- the summary row -----------------------------------------------------------------------

def test_row_values(fin, tmp_path):
    t = transcript(status="done", governance={"items": [{"id": 1}]})
    fin(t, str(tmp_path / "run"))
    [row] = rows(fin)
    assert row == {"id": "run", "question": t["question"], "context": "ctx", "scope": "operational",
                   "models_participated": ["gemini", "grok", "openai"], "rounds": 2, "status": "done",
                   "final_verdict": "AGREE", "transcript_saved": str(tmp_path / "run"),
                   "ledger_items_created": [{"id": 1}]}


@pytest.mark.parametrize("changes, seats, count", [
    ({"rounds": [{"responses": {}}, {"responses": None}]}, ["claude", "gemini", "grok", "openai"], 2),
    ({"rounds": {"a": 1}}, ["claude", "gemini", "grok", "openai"], 0),
    ({"rounds": None, "timing": None}, [], 0),
    ({"rounds": [{"responses": {"\u00e9": 1, "z": 2, "A": 3}}]}, ["A", "z", "\u00e9"], 1),
])
def test_row_seats_and_rounds(fin, tmp_path, changes, seats, count):
    fin(transcript(**changes), str(tmp_path / "r.json"))
    [row] = rows(fin)
    assert (row["models_participated"], row["rounds"]) == (seats, count)


@pytest.mark.parametrize("changes, expected", [
    ({}, ("", [])),
    ({"status": None, "governance": {}}, (None, [])),
    ({"governance": {"other": 1}}, ("", [])),
    ({"governance": {"items": "whatever"}}, ("", "whatever")),
    ({"governance": ["items"]}, ("", [])),
])
def test_row_status_and_ledger_items(fin, tmp_path, changes, expected):
    fin(transcript(**changes), str(tmp_path / "r.json"))
    [row] = rows(fin)
    assert (row["status"], row["ledger_items_created"]) == expected


@pytest.mark.parametrize("changes", [{"rounds": ["text"]}, {"rounds": [{"responses": ["x"]}]}, {"timing": [1],
                                                                                                "rounds": []}])
def test_malformed_record_skips_the_row_but_not_the_attestation(fin, tmp_path, caplog, changes):
    t = transcript(**changes)
    fin(t, str(tmp_path / "r.json"))
    assert rows(fin) == [] and fin.attested == [str(tmp_path / "r.json")]
    assert [m for lvl, m in logged(caplog) if lvl == "DEBUG"][0].startswith("sync_deliberation failed: ")
    assert t["att_id"] == "att-1"


def test_row_id_of_names(fin, tmp_path):
    for name, stem in (("run.final.json", "run.final"), ("plain", "plain"), (".json", ".json")):
        fin(transcript(), str(tmp_path / name))
    assert [r["id"] for r in rows(fin)] == ["run.final", "plain", ".json"]


def test_no_sync_when_not_asked(fin, tmp_path):
    t = transcript()
    fin(t, str(tmp_path / "r.json"), do_supabase_sync=False)
    fin(t, str(tmp_path / "s.json"), do_supabase_sync=0)
    assert rows(fin) == [] and len(fin.attested) == 2


# --- attestation results -----------------------------------------------------------------

@pytest.mark.parametrize("summary", [None, {}, {"attestation_id": ""}, {"replay_uri": "x"}])
def test_no_usable_attestation_sets_nothing(fin, tmp_path, caplog, summary):
    fin.summary["value"] = summary
    t = transcript()
    fin(t, str(tmp_path / "r.json"), do_supabase_sync=False)
    assert "att_id" not in t and "replay_uri" not in t and bundles(fin) == [] and logged(caplog) == []


def test_summary_without_replay_uri(fin, tmp_path, caplog):
    fin.summary["value"] = {"attestation_id": "a2"}
    t = transcript()
    fin(t, str(tmp_path / "r.json"), do_supabase_sync=False)
    assert (t["att_id"], t["replay_uri"]) == ("a2", "")
    assert bundles(fin) == [("", "a2")]
    assert logged(caplog) == [("INFO", "deliberation auto-attested: a2 -> ")]


def test_sync_module_missing(fin, tmp_path, caplog, monkeypatch):
    monkeypatch.setitem(sys.modules, "ai.supabase_sync", None)
    t = transcript()
    fin(t, str(tmp_path / "r.json"))
    got = logged(caplog)
    assert [lvl for lvl, _ in got] == ["DEBUG", "DEBUG", "INFO"]
    assert got[0][1].startswith("sync_deliberation failed: ")
    assert got[1][1].startswith("sync_attestation_bundle failed: ")
    assert got[2][1] == "deliberation auto-attested: att-1 -> kestrow://att-1"
    assert t["att_id"] == "att-1"


def test_sync_failures_stay_inside(fin, tmp_path, caplog, monkeypatch):
    def boom(*args):
        raise RuntimeError("sync down")
    monkeypatch.setattr(fin.sync, "sync_deliberation", boom)
    monkeypatch.setattr(fin.sync, "sync_attestation_bundle", boom)
    t = transcript()
    fin(t, str(tmp_path / "r.json"))
    assert logged(caplog) == [("DEBUG", "sync_deliberation failed: sync down"),
                              ("DEBUG", "sync_attestation_bundle failed: sync down"),
                              ("INFO", "deliberation auto-attested: att-1 -> kestrow://att-1")]


@pytest.mark.parametrize("summary, message", [
    (RuntimeError("attest broke"), "auto-attest call site failed: attest broke"),
    (["not", "a", "map"], "auto-attest call site failed: 'list' object has no attribute 'get'"),
])
def test_attestation_call_site_failures(fin, tmp_path, caplog, summary, message):
    fin.summary["value"] = summary
    t = transcript()
    assert fin(t, str(tmp_path / "r.json"), do_supabase_sync=False) is t
    assert logged(caplog) == [("WARNING", message)]
    assert "att_id" not in t


def test_interrupt_in_attestation_passes_through(fin, tmp_path):
    fin.summary["value"] = KeyboardInterrupt()
    with pytest.raises(KeyboardInterrupt):
        fin(transcript(), str(tmp_path / "r.json"))


def test_real_attestation_with_a_stand_in_node(deliberation, fin, monkeypatch, tmp_path):
    monkeypatch.undo()  # the real _auto_attest_transcript
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    monkeypatch.setattr(deliberation, "DELIBERATION_DIR", fin.fallback)
    monkeypatch.setenv("PATH", f"{FAKE_NODE_DIR}:{os.environ['PATH']}")
    monkeypatch.delenv("KESTROW_AUTO_ATTEST", raising=False)
    monkeypatch.delenv("NODE_RECORD", raising=False)
    script = tmp_path / "attest.js"
    script.write_text('printf \'{"attestation_id": "real", "path": "%s.bundle"}\' "$1"\n')
    monkeypatch.setattr(deliberation, "_ATTEST_SCRIPT", script)
    monkeypatch.setattr(deliberation, "_ATTEST_OUT_DIR", tmp_path / "evidence")
    t = transcript()
    deliberation._finalize_deliberation_for_tier(t, save_path=None, do_supabase_sync=False)
    assert (t["att_id"], t["replay_uri"]) == ("real", "")
    assert bundles(fin) == [(t["saved_to"] + ".bundle", "real")]
