"""Quorum-loss alerts through the test host's stand-in notification and ledger modules."""
import logging
import sys
import types

import pytest

RECORD = {"met": False, "respondents": 2, "vendors": 1, "floor": "3/2"}
MESSAGE = ("Deliberation quorum FAILED (floor 3/2): 2 respondent(s) across 1 vendor(s). "
           "Verdict is NON-AUTHORITATIVE. Question: Ship the release today?")


@pytest.fixture
def hooks(deliberation, monkeypatch, caplog):
    caplog.set_level(logging.DEBUG, logger="kestrow.deliberation")
    monkeypatch.delenv("INTERNAL_PYTEST_GUARD", raising=False)
    import ai.ledger_manager
    import ai.notify
    ai.notify.sent.clear()
    ai.ledger_manager.items.clear()
    return types.SimpleNamespace(sent=ai.notify.sent, filed=ai.ledger_manager.items, caplog=caplog,
                                 mp=monkeypatch, ledger=ai.ledger_manager)


def test_both_hooks_get_the_documented_arguments(deliberation, hooks):
    assert deliberation._fire_quorum_loss_alerts({"question": "Ship the release today?"}, RECORD) is None
    assert hooks.sent == [{"subject": "Deliberation quorum loss \u2014 verdict NON-AUTHORITATIVE",
                           "message": MESSAGE, "event_type": "deliberation_quorum_loss"}]
    assert hooks.filed == [{"title": "Deliberation quorum loss: Ship the release today?", "type": "incident",
                            "priority": "P1", "description": MESSAGE, "source": "governance:deliberation_quorum"}]


def test_long_and_missing_questions(deliberation, hooks):
    question = "q" * 150 + "\u00e9" * 50
    deliberation._fire_quorum_loss_alerts({"question": question}, RECORD)
    deliberation._fire_quorum_loss_alerts({}, RECORD)
    assert hooks.sent[0]["message"].endswith("Question: " + question[:120])
    assert hooks.filed[0]["title"] == "Deliberation quorum loss: " + question[:80]
    assert hooks.sent[1]["message"].endswith("Question: ")
    assert hooks.filed[1]["title"] == "Deliberation quorum loss: "


@pytest.mark.parametrize("value, suppressed", [("1", True), ("0", False), ("", False), ("true", False), (None, False)])
def test_suppressed_only_by_guard_value_one(deliberation, hooks, value, suppressed):
    if value is not None:
        hooks.mp.setenv("INTERNAL_PYTEST_GUARD", value)
    assert deliberation._quorum_alerts_suppressed() is suppressed
    deliberation._fire_quorum_loss_alerts({"question": "x"}, RECORD)
    assert (hooks.sent == [] and hooks.filed == []) is suppressed
    infos = [r for r in hooks.caplog.records if r.msg == "LED-1908: quorum-loss alerts suppressed (test mode)"]
    assert len(infos) == (1 if suppressed else 0)


def test_a_failed_notification_still_files_the_incident(deliberation, hooks):
    hooks.mp.setitem(sys.modules, "ai.notify", None)
    deliberation._fire_quorum_loss_alerts({"question": "x"}, RECORD)
    assert len(hooks.filed) == 1
    [warning] = [r for r in hooks.caplog.records if r.levelno == logging.WARNING]
    assert warning.msg == "LED-1908: quorum-loss notification failed: %s"


def test_a_failed_incident_is_logged(deliberation, hooks):
    def broken(**kw):
        raise RuntimeError("ledger down")
    hooks.mp.setattr(hooks.ledger, "add_item", broken)
    deliberation._fire_quorum_loss_alerts({"question": "x"}, RECORD)
    assert len(hooks.sent) == 1
    [warning] = [r for r in hooks.caplog.records if r.levelno == logging.WARNING]
    assert warning.msg == "LED-1908: quorum-loss ledger incident failed: %s"
    assert str(warning.args[0]) == "ledger down"


def test_record_without_counts_raises_before_any_hook(deliberation, hooks):
    with pytest.raises(KeyError):
        deliberation._fire_quorum_loss_alerts({"question": "x"}, {"floor": "3/2", "respondents": 1})
    assert hooks.sent == [] and hooks.filed == []


def test_floor_fires_the_real_alerts(deliberation, hooks):
    t = {"question": "Ship?", "rounds": [{"responses": {"claude": "A sound plan. VERDICT: AGREE"}}],
         "final_verdict": "UNANIMOUS AGREEMENT", "unanimous": True}
    deliberation._apply_quorum_floor(t, {"claude": {"backend": "cli"}})
    deliberation._apply_quorum_floor(t, {"claude": {"backend": "cli"}})
    assert len(hooks.sent) == len(hooks.filed) == 2
    assert hooks.sent[0]["message"].startswith("Deliberation quorum FAILED (floor 3/2): 1 respondent(s) across 1 vendor(s).")
