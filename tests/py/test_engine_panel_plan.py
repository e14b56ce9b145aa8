"""The panel's plan before round one: the session hand-off and the lazy-fallback plan that
holds metered seats back behind the free command-line seats."""
import logging

import pytest

from engine_standins import EngineStandIns, panel_seats


@pytest.fixture
def eng(deliberation, monkeypatch, home):
    e = EngineStandIns(deliberation, monkeypatch).install()
    e.registry = panel_seats()
    return e


def run_to_the_rounds(d, **kw):
    with pytest.raises(RuntimeError, match="not available in this build"):
        d.deliberate("q", **kw)


def test_the_session_engine_takes_over_with_its_keywords(deliberation, eng):
    seen = {}
    eng.module("ai.deliberation_sessions", resolve_session_mode=lambda mode, policy: True,
               session_settings=lambda policy, options: {"settings": options},
               run_session_deliberation=lambda **k: seen.update(k) or {"session": "result"})
    got = deliberation.deliberate("q", "ctx", session_options={"o": 1}, context_files=["a"])
    assert got == {"session": "result"}
    assert list(seen) == ["question", "context", "context_files", "enabled_models", "all_models", "scope", "policy",
                          "mode", "max_rounds", "require_unanimous", "save_path", "launcher", "settings",
                          "premium_dropped", "models_requested_unavailable", "tool_context_fn"]
    assert seen["settings"] == {"settings": {"o": 1}} and seen["max_rounds"] == 3 and seen["context"] == "ctx"
    assert seen["tool_context_fn"] is deliberation._gather_tool_context
    deliberation.deliberate("q", exclude_seats=[])
    assert seen["exclude_seats"] == []


def test_a_hosted_run_stays_one_shot_with_a_warning(deliberation, eng, caplog):
    eng.registry = {k: dict(v, hosted=True) for k, v in panel_seats().items()}
    eng.module("ai.deliberation_sessions", resolve_session_mode=lambda mode, policy: True,
               run_session_deliberation=lambda **k: pytest.fail("the session engine must not run"))
    with caplog.at_level(logging.WARNING, logger="kestrow.deliberation"):
        run_to_the_rounds(deliberation)
    assert any("hosted" in r.getMessage() and "one-shot" in r.getMessage() for r in caplog.records)


@pytest.mark.parametrize("floor_value,deferred", [(None, False), (2, True), ("2", True), ("two", False),
                                                  (2.9, True), ([2], False)])
def test_the_lazy_fallback_floor(deliberation, eng, caplog, floor_value, deferred):
    if floor_value is not None:
        eng.policy = {"consensus": {"operational_min_models": floor_value}}
    with caplog.at_level(logging.INFO, logger="kestrow.deliberation"):
        run_to_the_rounds(deliberation)
    messages = [r.getMessage() for r in caplog.records if "lazy-fallback" in r.getMessage()]
    if deferred:
        assert messages[:1] == [
            "Operational lazy-fallback: deferring metered vendor(s) ['grok', 'openai'] (tiers {'grok': 1, "
            "'openai': 1}); running 2 free CLI/chat-login vendor(s) ['claude', 'codex'] first across 2 distinct "
            "auth path(s) (floor=2)."]
    else:
        assert messages == [
            "Operational lazy-fallback: NOT deferring \u2014 tier 0 has 2 distinct auth path(s) across 2 configured "
            "seat(s), below floor 3. Calling metered vendor(s) ['grok', 'openai'] from the start (fail-open)."]


def test_no_plan_outside_operational_scope_without_fallback_only_seats(deliberation, eng, caplog):
    eng.scope = "strategic"
    with caplog.at_level(logging.INFO, logger="kestrow.deliberation"):
        run_to_the_rounds(deliberation)
    assert not [r for r in caplog.records if "lazy-fallback" in r.getMessage()]
    assert eng.called("_distinct_auth_paths") == []


def test_excluded_metered_seats_leave_before_the_plan(deliberation, eng, caplog):
    with caplog.at_level(logging.INFO, logger="kestrow.deliberation"):
        run_to_the_rounds(deliberation, exclude_seats=["grok", "claude"])
    # grok is metered and leaves; claude is a free command-line seat and stays.
    assert [c[1][0] for c in eng.called("_distinct_auth_paths")] == [["claude", "codex"]]
    assert any("['openai'] from the start" in r.getMessage() for r in caplog.records)
