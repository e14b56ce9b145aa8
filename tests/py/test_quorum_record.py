"""The quorum record and the floor test."""
import pytest

LONG = "The change is sound and the tests cover it. "


def test_constants(deliberation):
    d = deliberation
    assert (d.QUORUM_MIN_RESPONDENTS, d.QUORUM_MIN_VENDORS, d.QUORUM_FLOOR_LABEL) == (3, 2, "3/2")
    assert d.QUORUM_FAILED_PREFIX == "QUORUM FAILED \u2014 NON-AUTHORITATIVE"


def test_record_shape_and_sorting(deliberation):
    q = deliberation._compute_quorum({"gemini": LONG, "codex": LONG, "claude": LONG}, {})
    assert list(q) == ["met", "respondents", "vendors", "floor", "respondent_models", "respondent_vendors",
                       "answered_without_stance", "non_substantive"]
    assert q == {"met": True, "respondents": 3, "vendors": 3, "floor": "3/2",
                 "respondent_models": ["claude", "codex", "gemini"],
                 "respondent_vendors": ["anthropic", "google", "openai"],
                 "answered_without_stance": [], "non_substantive": []}


@pytest.mark.parametrize("replies, configs, met, respondents, vendors", [
    ({"claude": LONG, "claude-2": LONG, "fable": LONG}, {}, False, 3, 1),
    ({"claude": LONG, "codex": LONG}, {}, False, 2, 2),
    ({"x": LONG, "y": LONG, "z": LONG}, {"x": {"model": "claude-3"}, "y": {"format": "openai"}}, True, 3, 3),
    ({}, {}, False, 0, 0),
    (None, None, False, 0, 0),
])
def test_floor_halves(deliberation, replies, configs, met, respondents, vendors):
    q = deliberation._compute_quorum(replies, configs)
    assert (q["met"], q["respondents"], q["vendors"]) == (met, respondents, vendors)


def test_grades_and_required_stance(deliberation):
    d = deliberation
    replies = {"zeta": LONG + "VERDICT: ABSTAIN", "alpha": LONG, "sent": "[codex unavailable: timeout]",
               "empty": "", "none": None, "refuser": "I'm sorry, but I cannot help with that.",
               "beta": LONG + " VERDICT: AGREE"}
    loose = d._compute_quorum(replies, {})
    assert loose["respondent_models"] == ["alpha", "beta", "zeta"]
    assert loose["non_substantive"] == ["refuser"] and loose["answered_without_stance"] == []
    strict = d._compute_quorum(replies, {}, require_stance=True)
    assert strict["respondent_models"] == ["beta", "zeta"]
    assert strict["answered_without_stance"] == ["alpha"]
    assert strict["respondent_vendors"] == ["beta", "zeta"]     # unknown seats are each their own vendor


def test_replaced_operations_are_used(deliberation, monkeypatch):
    d = deliberation
    monkeypatch.setattr(d, "_vendor_for_model", lambda model_id, cfg=None: "same")
    q = d._compute_quorum({"claude": LONG, "codex": LONG, "gemini": LONG}, {})
    assert (q["met"], q["respondent_vendors"]) == (False, ["same"])


@pytest.mark.parametrize("ids, floor, expected", [
    (["claude", "claude-2", "fable"], 3, False),
    (["claude", "codex"], 2, True),
    (["claude", "codex"], 3, False),
    (["claude", "codex", "gemini"], 3, True),
    ({"claude": 1, "gemini": 1}, 2, True),
    (set(), 0, False),
])
def test_quorum_satisfied(deliberation, ids, floor, expected):
    assert deliberation._quorum_satisfied(ids, {}, floor) is expected


def test_error_response_is_the_sentinel_test(deliberation):
    d = deliberation
    for reply in ("", None, "[x timed out after 45s]", "[note]", "answer", "[error: boom]", 0):
        assert d._quorum_is_error_response(reply) is d._is_error_sentinel(reply)


def test_replaced_floor_constants_are_read_at_the_call(deliberation, monkeypatch):
    d = deliberation
    monkeypatch.setattr(d, "QUORUM_MIN_RESPONDENTS", 2)
    assert d._compute_quorum({"claude": LONG, "codex": LONG}, {})["met"] is True
    monkeypatch.setattr(d, "QUORUM_MIN_VENDORS", 3)
    assert d._compute_quorum({"claude": LONG, "codex": LONG}, {})["met"] is False
    assert d._quorum_satisfied(["claude", "codex"], {}, 2) is False
