"""The Grok usage ledger, the host guard's snapshot and the daily backfill reservation."""
import json
import logging
import os
import subprocess
from datetime import datetime
from zoneinfo import ZoneInfo

import pytest

LOGGER = "kestrow.deliberation"


def ny_today():
    return datetime.now(ZoneInfo("America/New_York")).date().isoformat()


@pytest.fixture
def usage(deliberation, tmp_path, monkeypatch):
    path = tmp_path / "kestrow" / "logs" / "grok_usage.jsonl"
    monkeypatch.setattr(deliberation, "GROK_USAGE_LOG", path)
    monkeypatch.delenv("GROK_DAILY_CALL_CAP", raising=False)
    return path


def guard(usage, **state):
    path = usage.parent.parent / "state" / "grok_spend_guard.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(state.pop("_raw") if "_raw" in state else json.dumps(state))
    return path


def ledger_lines(usage):
    return [json.loads(l) for l in usage.read_text().splitlines() if l.strip()]


def test_usage_line_creates_folders_and_escapes(deliberation, usage):
    deliberation._log_grok_usage({"ts": "2025-03-04T05:06:07Z", "note": "caf\u00e9\nline", "n": 1})
    deliberation._log_grok_usage({"ts": "2025-03-04T05:06:08Z"})
    assert usage.read_text() == ('{"ts": "2025-03-04T05:06:07Z", "note": "caf\\u00e9\\nline", "n": 1}\n'
                                 '{"ts": "2025-03-04T05:06:08Z"}\n')


def test_usage_line_failures_are_debug_only(deliberation, usage, caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    deliberation._log_grok_usage({"bad": object()})
    assert usage.exists() and usage.read_text() == ""
    usage.write_text('{"ts": "x"}\n')
    deliberation._log_grok_usage({"bad": {1, 2}})
    assert usage.read_text() == '{"ts": "x"}\n'
    usage.unlink()
    usage.parent.rmdir()
    usage.parent.write_text("a file")
    deliberation._log_grok_usage({"ts": "y"})
    debug = [r.getMessage() for r in caplog.records if r.levelno == logging.DEBUG]
    assert len(debug) == 3 and all(m.startswith("grok usage log failed: ") for m in debug)
    assert not [r for r in caplog.records if r.levelno > logging.DEBUG]


def test_usage_line_after_torn_line(deliberation, usage):
    usage.parent.mkdir(parents=True)
    usage.write_text('{"ts": "2025-03-04", "eve')
    deliberation._log_grok_usage({"ts": "2025-03-04T05:06:07Z"})
    assert usage.read_text().splitlines()[1] == '{"ts": "2025-03-04T05:06:07Z"}'


def test_snapshot(deliberation, usage, monkeypatch):
    today = ny_today()
    assert deliberation._backfill_spend_snapshot() == (today, 20, 0, False)
    guard(usage, day="2000-01-01", calls_today=None, disabled_by_guard=True)
    assert deliberation._backfill_spend_snapshot() == (today, 20, 0, False)
    guard(usage, day=today, calls_today=7, disabled_by_guard=False)
    assert deliberation._backfill_spend_snapshot() == (today, 20, 7, False)
    guard(usage, day=today, calls_today=3.9, disabled_by_guard="false")
    assert deliberation._backfill_spend_snapshot() == (today, 20, 3, True)
    for value, used in [(True, 1), ("5", 5)]:
        guard(usage, day=today, calls_today=value)
        assert deliberation._backfill_spend_snapshot()[2] == used
    guard(usage, day=today)
    assert deliberation._backfill_spend_snapshot()[2] == 0
    guard(usage, day=today.replace("-0", "-"), calls_today=9, disabled_by_guard=True)
    monkeypatch.setenv("GROK_DAILY_CALL_CAP", " 15 ")
    assert deliberation._backfill_spend_snapshot()[1:] == (15, 0 if "-0" in today else 9, "-0" not in today)
    monkeypatch.setenv("GROK_DAILY_CALL_CAP", "-1")
    assert deliberation._backfill_spend_snapshot()[1] == -1


@pytest.mark.parametrize("cap,raw,error", [
    ("", None, ValueError), ("2.5", None, ValueError), (None, "", ValueError), (None, "[1]", AttributeError),
    (None, "{\"day\": \"TODAY\", \"calls_today\": []}", TypeError),
    (None, "{\"day\": \"TODAY\", \"calls_today\": \"x\"}", ValueError),
])
def test_snapshot_errors(deliberation, usage, monkeypatch, cap, raw, error):
    if cap is not None:
        monkeypatch.setenv("GROK_DAILY_CALL_CAP", cap)
    if raw is not None:
        guard(usage, _raw=raw.replace("TODAY", ny_today()))
    with pytest.raises(error):
        deliberation._backfill_spend_snapshot()


@pytest.mark.parametrize("ts,day", [
    ("2025-03-10T03:30:00Z", "2025-03-09"), ("2025-01-02T02:00:00", "2025-01-01"),
    ("2025-07-01T04:00:00Z", "2025-07-01"), ("2025-07-01T03:59:59Z", "2025-06-30"),
    ("2025-07-01T12:00:00+09:00", "2025-06-30"), ("abcdefghij", "abcdefghij"), ("2025-07-01", "2025-07-01"),
])
def test_entry_day(deliberation, ts, day):
    assert deliberation._entry_day({"ts": ts}) == day


def test_entry_day_refuses_other_forms(deliberation):
    with pytest.raises(ValueError):
        deliberation._entry_day({"ts": "20250701T000000"})


def set_snapshot(deliberation, monkeypatch, cap=20, used=0, blocked=False, day=None):
    snap = (day or ny_today(), cap, used, blocked)
    monkeypatch.setattr(deliberation, "_backfill_spend_snapshot", lambda: snap)
    return snap[0]


def test_first_and_second_reservation(deliberation, usage):
    today = ny_today()
    guard(usage, day=today, calls_today=3)
    assert deliberation._reserve_backfill_calls(["openai"]) is True
    assert usage.read_text() == (f'{{"ts": "{today}", "event": "backfill_baseline", "calls": 3}}\n'
                                 f'{{"ts": "{today}", "seat": "openai", "event": "backfill_reserved"}}\n')
    assert deliberation._reserve_backfill_calls(["openai"]) is True
    assert [l["event"] for l in ledger_lines(usage)] == ["backfill_baseline", "backfill_reserved", "backfill_reserved"]


@pytest.mark.parametrize("host_used,lines_today,baselines,seats,cap,ok,written_baseline", [
    (10, 4, [], 1, 20, True, 6),      # baseline = 10 - 4, used = 10
    (2, 5, [], 1, 20, True, 0),       # baseline 0, used = 5
    (0, 0, [4, 7], 13, 20, True, None),   # baseline 7, used 7 + 0 + 13 = 20 passes
    (0, 0, [4, 7], 14, 20, False, None),
    (19, 0, [], 1, 20, True, 19),     # equal to the cap passes
    (20, 0, [], 1, 20, False, None),
    (5, 2, [], 0, 5, True, 3),        # no seats: baseline still written
])
def test_reservation_arithmetic(deliberation, usage, monkeypatch, host_used, lines_today, baselines, seats, cap,
                                ok, written_baseline):
    today = set_snapshot(deliberation, monkeypatch, cap=cap, used=host_used)
    usage.parent.mkdir(parents=True)
    old = [{"ts": "2000-01-01", "event": "backfill_reserved", "seat": "x"}] * 3
    day_lines = [{"ts": today, "scope": "s"} for _ in range(lines_today)]
    day_lines += [{"ts": today, "event": "backfill_baseline", "calls": b} for b in baselines]
    usage.write_text("".join(json.dumps(r) + "\n" for r in old + day_lines) + "  \n\n")
    before = usage.read_text()
    assert deliberation._reserve_backfill_calls(["s"] * seats) is ok
    after = usage.read_text()
    if not ok:
        assert after == before
        return
    new = [json.loads(l) for l in after[len(before):].splitlines()]
    if written_baseline is None:
        assert [n["event"] for n in new] == ["backfill_reserved"] * seats
    else:
        assert new[0] == {"ts": today, "event": "backfill_baseline", "calls": written_baseline}
        assert len(new) == seats + 1


def test_blocked_guard_refuses_and_leaves_an_empty_ledger(deliberation, usage, monkeypatch):
    set_snapshot(deliberation, monkeypatch, blocked=True)
    assert deliberation._reserve_backfill_calls(["a"]) is False
    assert usage.read_text() == ""


def test_same_seat_twice_counts_twice(deliberation, usage, monkeypatch):
    set_snapshot(deliberation, monkeypatch, cap=2)
    assert deliberation._reserve_backfill_calls(["a", "a"]) is True
    assert deliberation._reserve_backfill_calls(["a"]) is False


@pytest.mark.parametrize("bad", ["not json", "[1, 2]", '{"event": "x"}', '{"ts": 5}', "\xff"])
def test_any_bad_line_of_any_day_fails_closed(deliberation, usage, monkeypatch, bad):
    set_snapshot(deliberation, monkeypatch)
    usage.parent.mkdir(parents=True)
    data = b'{"ts": "2000-01-01"}\n' + (bad.encode("latin-1") if bad == "\xff" else bad.encode()) + b"\n"
    usage.write_bytes(data)
    assert deliberation._reserve_backfill_calls(["a"]) is False
    assert usage.read_bytes() == data


def test_todays_baseline_without_calls_and_bad_cap_fail(deliberation, usage, monkeypatch):
    today = ny_today()
    usage.parent.mkdir(parents=True)
    usage.write_text(json.dumps({"ts": today, "event": "backfill_baseline"}) + "\n")
    assert deliberation._reserve_backfill_calls(["a"]) is False
    usage.write_text("")
    monkeypatch.setenv("GROK_DAILY_CALL_CAP", "many")
    assert deliberation._reserve_backfill_calls(["a"]) is False
    assert usage.read_text() == ""


def test_torn_last_line_is_not_glued(deliberation, usage, monkeypatch):
    today = set_snapshot(deliberation, monkeypatch)
    usage.parent.mkdir(parents=True)
    usage.write_text(json.dumps({"ts": today, "scope": "s"}))  # no line end
    assert deliberation._reserve_backfill_calls(["a"]) is True
    assert len(ledger_lines(usage)) == 3
    assert deliberation._reserve_backfill_calls(["a"]) is True


def test_logs_folder_that_is_a_file_is_a_quiet_false(deliberation, usage, caplog):
    usage.parent.parent.mkdir(parents=True)
    usage.parent.write_text("not a folder")
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    assert deliberation._reserve_backfill_calls(["a"]) is False
    assert caplog.records == []


def test_tiebreak_lines_count_by_new_york_day(deliberation, usage, monkeypatch):
    set_snapshot(deliberation, monkeypatch, cap=2, day="2025-03-09")
    usage.parent.mkdir(parents=True)
    usage.write_text('{"ts": "2025-03-10T03:30:00Z", "scope": "s"}\r\n{"ts": "2025-03-10T05:00:00Z"}\r')
    assert deliberation._reserve_backfill_calls(["a"]) is True
    assert deliberation._reserve_backfill_calls(["a"]) is False


def test_eight_processes_never_exceed_the_cap(host_root, tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    code = """
        import sys
        import ai.deliberation as d
        won = sum(d._reserve_backfill_calls([f"seat-{i}"]) for i in range(6))
        print(won)
    """
    env = {"HOME": str(home), "GROK_DAILY_CALL_CAP": "13"}
    procs = [subprocess.Popen(["/usr/bin/python3", "-c", __import__("textwrap").dedent(code)],
                              env={**os.environ, **env, "PYTHONPATH": str(host_root)},
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for _ in range(8)]
    results = [p.communicate(timeout=60) for p in procs]
    assert all(p.returncode == 0 for p in procs), results
    assert sum(int(out) for out, _ in results) == 13
    lines = (home / ".kestrow" / "logs" / "grok_usage.jsonl").read_text().splitlines()
    events = [json.loads(l)["event"] for l in lines]
    assert events.count("backfill_baseline") == 1 and events.count("backfill_reserved") == 13


def test_threads_of_one_process_exclude_each_other(deliberation, usage, monkeypatch):
    import threading
    monkeypatch.setenv("GROK_DAILY_CALL_CAP", "17")
    won = []
    def worker():
        won.extend(deliberation._reserve_backfill_calls(["t"]) for _ in range(5))
    threads = [threading.Thread(target=worker) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    assert won.count(True) == 17 and len(won) == 40
