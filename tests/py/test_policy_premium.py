"""Premium seats: pricing, the spend ledger, recording after a run, the budget and approval gate."""
import json
import logging
from datetime import datetime, timedelta, timezone

import pytest

LOGGER = "kestrow.deliberation"


@pytest.fixture
def ledger(deliberation, tmp_path, monkeypatch):
    path = tmp_path / "kestrow" / "premium_spend.jsonl"
    monkeypatch.setattr(deliberation, "PREMIUM_SPEND_FILE", path)
    for name in ("KESTROW_AUTONOMOUS", "KESTROW_LOOP", "KESTROW_TICK", "KESTROW_DAEMON", "KESTROW_CRON",
                 "KESTROW_PREMIUM_APPROVED"):
        monkeypatch.delenv(name, raising=False)
    return path


def lines_of(caplog, level):
    return [r.getMessage() for r in caplog.records if r.name == LOGGER and r.levelno == level]


@pytest.mark.parametrize("config,expected", [
    ([], False), ("premium", False), ({}, False), ({"tier": "PREMIUM"}, True), ({"tier": "Premium"}, True),
    ({"tier": " premium"}, False), ({"tier": None}, False), ({"tier": "pro", "budget_usd_monthly": 0}, True),
    ({"budget_usd_monthly": None}, False), ({"budget_usd_monthly": "50"}, True),
])
def test_is_premium_model(deliberation, config, expected):
    assert deliberation._is_premium_model(config) is expected


@pytest.mark.parametrize("value,expected", [(None, True), (False, False), (0, False), ("", False), (True, True),
                                            ("no", True)])
def test_requires_approval(deliberation, value, expected):
    assert deliberation._premium_requires_approval({"require_approval_for_autonomous": value}) is expected
    assert deliberation._premium_requires_approval({}) is True


def test_pricing_and_cost(deliberation, monkeypatch):
    assert deliberation._premium_pricing_for({"model": "Claude-Fable-5"}) == (10.0, 50.0)
    assert deliberation._premium_pricing_for({"model": " claude-fable-5"}) == (10.0, 50.0)
    assert deliberation._estimate_premium_cost_usd({}, 1_000_000, 200_000) == 20.0
    assert deliberation._estimate_premium_cost_usd({}, 0, 0) == 0.0
    monkeypatch.setattr(deliberation, "PREMIUM_MODEL_PRICING", {"cheap": (1.0, 2.0)})
    assert deliberation._estimate_premium_cost_usd({"model": "CHEAP"}, 500_000, 500_000) == 1.5


def utc(*args):
    return datetime(*args, tzinfo=timezone.utc)


@pytest.mark.parametrize("until,now,expected", [
    ("2026-07-01", utc(2026, 6, 30, 23, 59, 59), True),
    ("2026-07-01", utc(2026, 7, 1), False),
    ("2026-07-01T00:00:00Z", utc(2026, 6, 30), True),
    ("2026-07-01 noon", utc(2026, 6, 30), True),
    ("2026-7-1", utc(2026, 6, 30), True),
    ("07/01/2026", utc(2026, 6, 30), False),
    ("20260701", utc(2026, 6, 30), False),
    ("2026-13-01", utc(2026, 6, 30), False),
    (" 2026-07-01", utc(2026, 6, 30), False),
    ("2026-07-01", datetime(2026, 7, 1, 1, 0, tzinfo=timezone(timedelta(hours=5))), False),
    ("2026-07-01T23:00:00-08:00", utc(2026, 7, 1, 12), False),
    ("2026-07-01T23:00:00-08:00", utc(2026, 6, 30, 23), True),
    (None, utc(2000, 1, 1), False), ("", utc(2000, 1, 1), False),
])
def test_plan_free_window(deliberation, until, now, expected):
    assert deliberation._plan_free_active({"plan_free_until": until}, now=now) is expected


def test_plan_free_window_today(deliberation):
    assert deliberation._plan_free_active({"plan_free_until": "9999-12-31"}) is True
    assert deliberation._plan_free_active({"plan_free_until": "2000-01-01"}) is False
    assert deliberation._plan_free_active({}) is False


def test_record_lines_byte_for_byte(deliberation, ledger):
    now = utc(2025, 3, 1, 9, 5, 7, 900000)
    cfg = {"model": "claude-fable-5", "tier": "premium"}
    entry = deliberation._record_premium_spend("fable", cfg, "strategic", "cursor", 1.25, 0, now=now)
    deliberation._record_premium_spend("fable", {}, "s", "l", 0.5, 1, now=now)
    deliberation._record_premium_spend("fable", {}, "s", "l", 1250, 625, now=now)
    deliberation._record_premium_spend("fable", {}, "s", "l", 1_000_000, 200_000, now=now)
    deliberation._record_premium_spend("ф", {"model": "é", "plan_free_until": "2025-03-02"}, "s", "l", 0, 0, now=now)
    lines = ledger.read_text().splitlines()
    assert entry == json.loads(lines[0])
    assert list(entry) == ["timestamp", "model", "model_name", "scope", "launcher", "est_input_tokens",
                           "est_output_tokens", "est_cost_usd", "counted_against_budget"]
    assert lines[0] == ('{"timestamp": "2025-03-01T09:05:07Z", "model": "fable", "model_name": "claude-fable-5", '
                        '"scope": "strategic", "launcher": "cursor", "est_input_tokens": 1, "est_output_tokens": 0, '
                        '"est_cost_usd": 1.3e-05, "counted_against_budget": true}')
    assert '"est_cost_usd": 5.5e-05' in lines[1] and '"est_input_tokens": 0, "est_output_tokens": 1' in lines[1]
    assert '"est_cost_usd": 0.04375' in lines[2]
    assert '"est_cost_usd": 20.0' in lines[3]
    assert lines[4] == ('{"timestamp": "2025-03-01T09:05:07Z", "model": "\\u0444", "model_name": "\\u00e9", '
                        '"scope": "s", "launcher": "l", "est_input_tokens": 0, "est_output_tokens": 0, '
                        '"est_cost_usd": 0.0, "counted_against_budget": false}')


@pytest.mark.parametrize("cost,expected", [(0.0000125, 1.3e-05), (0.0000005, 0.0), (0.04375, 0.04375),
                                           (0.1234565, round(0.1234565, 6)), (2.675e-7, round(2.675e-7, 6))])
def test_cost_rounding(deliberation, ledger, monkeypatch, cost, expected):
    monkeypatch.setattr(deliberation, "_estimate_premium_cost_usd", lambda c, i, o: cost)
    assert deliberation._record_premium_spend("m", {}, "s", "l", 1, 1)["est_cost_usd"] == expected == round(cost, 6)


def test_record_without_now_and_unwritable_ledger(deliberation, ledger, caplog):
    before = datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    entry = deliberation._record_premium_spend("m", {}, "s", "l", 4, 4)
    assert entry["timestamp"] >= before and ledger.exists()  # the folder is created
    ledger.unlink()
    ledger.mkdir()
    caplog.set_level(logging.WARNING, logger=LOGGER)
    entry = deliberation._record_premium_spend("m", {}, "s", "l", 4, 4)
    assert entry["model"] == "m"
    assert lines_of(caplog, logging.WARNING)[0].startswith("Failed to append premium spend entry: ")


def test_append_after_torn_line_starts_a_new_line(deliberation, ledger):
    ledger.parent.mkdir()
    ledger.write_text('{"timestamp": "2025-03-01T00:00:00Z", "model": "m", "counted_agai')
    deliberation._record_premium_spend("m", {}, "s", "l", 1_000_000, 0, now=utc(2025, 3, 2))
    lines = ledger.read_text().splitlines()
    assert len(lines) == 2 and json.loads(lines[1])["model"] == "m"
    assert deliberation._read_premium_month_to_date("m", now=utc(2025, 3, 5)) == 10.0


def write_ledger(path, lines):
    path.parent.mkdir(exist_ok=True)
    path.write_text("".join((l if isinstance(l, str) else json.dumps(l)) + "\n" for l in lines))


def spend(model="m", ts="2025-03-04T00:00:00Z", cost=1.0, counted=True, **extra):
    return {"timestamp": ts, "model": model, "est_cost_usd": cost, "counted_against_budget": counted, **extra}


MARCH = utc(2025, 3, 31, 23, 59, 59)


@pytest.mark.parametrize("lines,expected,warnings", [
    ([], 0.0, 0),
    (["   ", ""], 0.0, 0),
    ([spend(), "{broken", spend(cost=2.5)], 3.5, 0),
    ([spend(), [1, 2], "\"text\"", 7, spend(cost=2.0)], 3.0, 3),
    ([spend(cost="abc"), spend(cost=2.0)], 2.0, 1),
    ([spend(cost=[1]), spend(cost=2.0)], 2.0, 1),
    ([spend(ts="2025-02-28T23:59:59Z"), spend(ts="2025-04-01T00:00:00Z"), spend()], 1.0, 0),
    ([spend(ts="2025-03"), spend(ts="2025-0"), spend(ts=None), spend(ts=202503)], 1.0, 0),
    ([spend(counted=False), spend(counted=None), spend(counted="yes"), spend(counted=0), spend(counted=[0])], 2.0, 0),
    ([{"timestamp": "2025-03-01T00:00:00Z", "model": "m", "est_cost_usd": 1.0}], 0.0, 0),
    ([spend(model="M"), spend(model=None), {"timestamp": "2025-03-01", "est_cost_usd": 1, "counted_against_budget": 1}],
     0.0, 0),
    ([spend(cost=None), spend(cost=True), spend(cost=" 2.5 "), spend(cost=-0.5), spend(cost=False)], 3.0, 0),
])
def test_month_to_date_sum(deliberation, ledger, caplog, lines, expected, warnings):
    write_ledger(ledger, lines)
    caplog.set_level(logging.WARNING, logger=LOGGER)
    assert deliberation._read_premium_month_to_date("m", now=MARCH) == expected
    got = lines_of(caplog, logging.WARNING)
    assert len(got) == warnings and all(w.startswith("Failed to read premium spend ledger: ") for w in got)


def test_month_to_date_missing_or_unreadable(deliberation, ledger, caplog):
    caplog.set_level(logging.WARNING, logger=LOGGER)
    assert deliberation._read_premium_month_to_date("m") == 0.0
    assert caplog.records == []
    ledger.mkdir(parents=True)
    assert deliberation._read_premium_month_to_date("m") == 0.0
    assert len(lines_of(caplog, logging.WARNING)) == 1


def test_spend_from_timing(deliberation, ledger, caplog):
    premium = {"tier": "premium", "model": "claude-fable-5"}
    enabled = {"A": premium, "plain": {}, "B": {"budget_usd_monthly": 5}, "C": premium}
    timing = {"ghost": [{"chars": 4000}], "A": [{"chars": 1000}, {"chars": 2000}, {"chars": 1007}],
              "plain": [{"chars": 10}], "B": [{"chars": 12.9}, {"chars": " 40 "}, {}], "C": []}
    deliberation._log_premium_spend_from_timing(enabled, timing, "strategic", "cursor")
    entries = [json.loads(l) for l in ledger.read_text().splitlines()]
    assert [(e["model"], e["est_input_tokens"], e["est_output_tokens"]) for e in entries] == [
        ("A", 500, 501), ("B", 6, 7), ("C", 0, 0)]
    assert entries[0]["scope"] == "strategic" and entries[0]["launcher"] == "cursor"


def test_spend_from_timing_stops_at_a_bad_seat(deliberation, ledger, caplog):
    caplog.set_level(logging.WARNING, logger=LOGGER)
    premium = {"tier": "premium"}
    timing = {"A": [{"chars": 8}], "B": [{"chars": "many"}], "C": [{"chars": 8}]}
    deliberation._log_premium_spend_from_timing({"A": premium, "B": premium, "C": premium}, timing, "s", "l")
    assert [json.loads(l)["model"] for l in ledger.read_text().splitlines()] == ["A"]
    assert lines_of(caplog, logging.WARNING) == [
        "RAR-orido premium spend logging failed: invalid literal for int() with base 10: 'many'"]
    deliberation._log_premium_spend_from_timing({}, None, "s", "l")
    deliberation._log_premium_spend_from_timing({}, {}, "s", "l")
    assert len(caplog.records) == 1


def test_gate_without_premium_seats_reads_nothing(deliberation, ledger, monkeypatch, caplog):
    calls = []
    monkeypatch.setattr(deliberation, "_read_premium_month_to_date", lambda *a, **k: calls.append(a) or 0.0)
    monkeypatch.setattr(deliberation, "_is_autonomous_launcher", lambda: calls.append("auto") or False)
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    models = {"a": {}, "b": {"tier": "pro"}}
    kept, dropped = deliberation._apply_premium_cost_gate(models, "operational", "cursor")
    assert list(kept) == ["a", "b"] and kept["a"] is models["a"] and dropped == {}
    assert calls == ["auto"] and caplog.records == []


@pytest.mark.parametrize("budget", [0, 0.0, False])
def test_zero_budget_drops_byte_for_byte(deliberation, ledger, caplog, budget):
    caplog.set_level(logging.INFO, logger=LOGGER)
    kept, dropped = deliberation._apply_premium_cost_gate({"p": {"budget_usd_monthly": budget}}, "social", "cursor")
    detail = ("premium budget exhausted: $0.00 month-to-date >= $0.00 budget_usd_monthly \u2014 degrading to the "
              "standard panel for scope=social")
    assert kept == {} and dropped == {"p": {"reason": "over_budget", "detail": detail}}
    assert list(dropped["p"]) == ["reason", "detail"]
    assert lines_of(caplog, logging.WARNING) == [
        f"RAR-orido cost-gate: dropping premium model 'p' (launcher=cursor): {detail}"]


def test_budget_against_ledger(deliberation, ledger, caplog, monkeypatch):
    now = datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    write_ledger(ledger, [spend(model="p", ts=now, cost=12.5)])
    caplog.set_level(logging.INFO, logger=LOGGER)
    kept, dropped = deliberation._apply_premium_cost_gate(
        {"p": {"budget_usd_monthly": 12.5}, "q": {"budget_usd_monthly": 10}, "r": {"budget_usd_monthly": "50",
                                                                                  "tier": "premium"}}, "s", "x")
    assert list(kept) == ["q", "r"]
    assert dropped["p"]["detail"].startswith("premium budget exhausted: $12.50 month-to-date >= $12.50 ")
    assert lines_of(caplog, logging.INFO) == [
        "RAR-orido cost-gate: premium model 'q' admitted (scope=s launcher=x autonomous=False approved=False)",
        "RAR-orido cost-gate: premium model 'r' admitted (scope=s launcher=x autonomous=False approved=False)"]


def test_approval_gate(deliberation, ledger, monkeypatch, caplog):
    monkeypatch.setenv("KESTROW_CRON", "1")
    caplog.set_level(logging.INFO, logger=LOGGER)
    models = {"over": {"budget_usd_monthly": -1}, "needs": {"tier": "premium"},
              "free": {"tier": "premium", "require_approval_for_autonomous": False}, "plain": {}}
    kept, dropped = deliberation._apply_premium_cost_gate(models, "operational", "release-executor")
    assert list(kept) == ["free", "plain"] and list(dropped) == ["over", "needs"]
    assert dropped["over"]["reason"] == "over_budget"
    assert dropped["needs"] == {"reason": "autonomous_no_approval", "detail": (
        "premium escalation blocked: autonomous/non-interactive launcher='release-executor' and no "
        "KESTROW_PREMIUM_APPROVED override set \u2014 degrading to the standard panel for scope=operational. Set "
        "KESTROW_PREMIUM_APPROVED=1 to approve premium escalation for an autonomous run.")}
    assert len(lines_of(caplog, logging.WARNING)) == 2
    monkeypatch.setenv("KESTROW_PREMIUM_APPROVED", "yes")
    kept, dropped = deliberation._apply_premium_cost_gate(models, "operational", "x")
    assert list(kept) == ["needs", "free", "plain"] and list(dropped) == ["over"]


def test_out_of_scope_records(deliberation):
    pre = {"a": {"tier": "premium", "allowed_scopes": ["strategic", "security"]}, "b": {"allowed_scopes": ["x"]},
           "c": {"tier": "premium", "allowed_scopes": ("strategic", "security")},
           "d": {"tier": "premium", "allowed_scopes": {"security", "strategic"}}, "grok": {"tier": "premium"},
           "kept": {"tier": "premium"}}
    out = deliberation._premium_models_dropped_out_of_scope(pre, {"kept": pre["kept"]}, "social")
    assert list(out) == ["a", "c", "d", "grok"]
    assert out["a"] == {"reason": "out_of_scope", "detail":
                        "premium model 'a' excluded from scope=social (allowed_scopes=['security', 'strategic'])"}
    assert out["c"]["detail"].endswith("['security', 'strategic'])") and out["d"]["detail"].endswith("'strategic'])")
    assert out["grok"]["detail"] == "premium model 'grok' excluded from scope=social (allowed_scopes=None)"
