"""The vote tallies and the grok tiebreaker."""
import json
import logging

import pytest

LOGGER = "kestrow.deliberation"
SYSTEM = ("You are the tiebreaker in a multi-model deliberation. The primary models (chat-login) split on this "
          "question. You provide an independent vote because you draw on different training data. Be rigorous and "
          "decisive. Vote AGREE or DISAGREE.")


def test_tallies_and_split_lines(deliberation):
    assert deliberation._grok_in_panel({}) is False
    panel = {"gemini": {}, "openai": {}, "anthropic": {}}
    assert deliberation._grok_in_panel(panel) is False
    assert deliberation._grok_in_panel({**panel, "GROK": {}}) is True
    assert deliberation._grok_in_panel({**panel, "grok-2": {}, " grok": {}}) is False
    votes = ["agree", "agree", "disagree", "unknown", "Agree", "abstain", "agree_with_modifications"]
    assert (deliberation._tally_agree(votes), deliberation._tally_disagree(votes)) == (2, 1)
    assert deliberation._split_lines({"gemini": "agree", "openai": "disagree", "anthropic": "unknown"}) == (
        "- gemini: agree\n- openai: disagree\n- anthropic: unknown")
    assert deliberation._split_lines({"a": "abstain"}) == "- a: abstain"
    assert deliberation._split_lines({}) == ""


class Seat:
    """Stands in for the seat call and the stance reader (other subsystems' operations)."""

    def __init__(self, reply, stance="agree"):
        self.reply, self.stance, self.calls = reply, stance, []

    def call_model(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        if isinstance(self.reply, Exception):
            raise self.reply
        return self.reply

    def extract(self, text):
        return self.stance


@pytest.fixture
def tb(deliberation, tmp_path, monkeypatch):
    usage = tmp_path / "logs" / "grok_usage.jsonl"
    monkeypatch.setattr(deliberation, "GROK_USAGE_LOG", usage)
    monkeypatch.setattr(deliberation, "get_models_config", lambda: {"grok": {"enabled": True, "model": "grok-4"}})

    def run(reply="Reasoning.\nVERDICT: AGREE", stance="agree", votes=None, policy=None, transcript=None,
            enabled=None, question="Ship it?", context="ctx", scope="strategic"):
        seat = Seat(reply, stance)
        monkeypatch.setattr(deliberation, "_call_model", seat.call_model, raising=False)
        monkeypatch.setattr(deliberation, "_extract_stance_relaxed", seat.extract, raising=False)
        t = {"final_verdict": "MAX ROUNDS REACHED"} if transcript is None else transcript
        v = {"a": "agree", "b": "disagree"} if votes is None else votes
        p = {"on_tie": "require_grok", "allowed_scopes": {"strategic"}} if policy is None else policy
        deliberation._maybe_grok_tiebreak(transcript=t, question=question, context=context, scope=scope,
                                          final_verdicts=v, enabled_models=enabled or {"a": {}, "b": {}},
                                          tiebreaker_policy=p)
        lines = [json.loads(l) for l in usage.read_text().splitlines()] if usage.exists() else []
        return t, v, seat, lines

    return run


@pytest.mark.parametrize("policy,scope", [
    ({}, "strategic"), ({"on_tie": "require_grok "}, "strategic"), ({"on_tie": "Require_Grok"}, "strategic"),
    ({"on_tie": "require_grok", "allowed_scopes": set()}, "strategic"),
    ({"on_tie": "require_grok"}, "strategic"),
    ({"on_tie": "require_grok", "allowed_scopes": {"Strategic"}}, "strategic"),
])
def test_policy_and_scope_tests_write_nothing(tb, policy, scope):
    t, v, seat, lines = tb(policy=policy, scope=scope)
    assert t == {"final_verdict": "MAX ROUNDS REACHED"} and seat.calls == [] and lines == []


@pytest.mark.parametrize("kwargs,reason", [
    ({"enabled": {"Grok": {}, "a": {}}}, "grok already in quorum"),
    ({"votes": {"a": "agree", "b": "agree", "c": "unknown"}}, "no split to break"),
    ({"votes": {}}, "no split to break"),
])
def test_not_run_reasons(tb, kwargs, reason):
    t, v, seat, lines = tb(**kwargs)
    assert t["tiebreaker"] == {"invoked": False, "reason": reason} and seat.calls == [] and lines == []


@pytest.mark.parametrize("registry", [{}, {"grok": None}, {"grok": {}}, {"grok": {"enabled": False}},
                                      RuntimeError("broken models file")])
def test_grok_not_configured(deliberation, tb, monkeypatch, registry):
    def read():
        if isinstance(registry, Exception):
            raise registry
        return registry
    monkeypatch.setattr(deliberation, "get_models_config", read)
    t, _, seat, lines = tb(enabled={"a": {}})
    assert t["tiebreaker"] == {"invoked": False, "reason": "grok not configured"} and seat.calls == []


@pytest.mark.parametrize("agree,disagree,stance,verdict", [
    (1, 1, "agree", "TIEBREAKER AGREEMENT"), (1, 1, "disagree", "TIEBREAKER DISAGREEMENT"),
    (2, 1, "agree", "TIEBREAKER AGREEMENT"), (2, 1, "disagree", "DEADLOCK (even after tiebreaker)"),
    (1, 2, "agree", "DEADLOCK (even after tiebreaker)"), (1, 2, "disagree", "TIEBREAKER DISAGREEMENT"),
    (1, 1, "abstain", "DEADLOCK (even after tiebreaker)"), (1, 1, "unknown", "DEADLOCK (even after tiebreaker)"),
    (1, 1, "agree_with_modifications", "TIEBREAKER AGREEMENT"),
])
def test_verdict_table(tb, agree, disagree, stance, verdict):
    votes = {f"a{i}": "agree" for i in range(agree)} | {f"d{i}": "disagree" for i in range(disagree)}
    votes["u"] = "unknown"
    t, v, _, lines = tb(votes=votes, stance=stance)
    vote = {"agree_with_modifications": "agree"}.get(stance, stance)
    assert t["final_verdict"] == verdict and t["grok_final"] == vote and v["grok"] == vote
    assert list(v)[-1] == "grok"
    assert lines[-1]["final_verdict"] == verdict


def test_answered_prompt_record_and_usage_line(tb):
    question = "Q" * 250
    t, v, seat, lines = tb(votes={"a": "agree", "b": "disagree", "c": "unknown", "d": "unknown"}, question=question,
                           context="", reply="x" * 600)
    (args, kwargs), = seat.calls
    assert kwargs == {} and args[0] == "grok" and args[1] == {"enabled": True, "model": "grok-4"}
    assert args[2] == ("Break this tie. Vote AGREE or DISAGREE on the proposal. Give a short explanation, then end "
                       "with a VERDICT: line.\n\nProposal: " + question + "\n\nContext: (none)\n\nPrimary models "
                       "split:\n- a: agree\n- b: disagree\n- c: unknown\n- d: unknown\n")
    assert args[3] == SYSTEM
    rec = t["tiebreaker"]
    assert list(rec) == ["invoked", "model", "vote", "scope", "elapsed_ms", "response_preview"]
    assert rec["invoked"] is True and rec["model"] == "grok" and rec["scope"] == "strategic"
    assert isinstance(rec["elapsed_ms"], int) and rec["response_preview"] == "x" * 500
    assert list(t) == ["final_verdict", "grok_final", "tiebreaker"]
    line, = lines
    assert list(line) == ["ts", "scope", "vote", "elapsed_ms", "final_verdict", "question_preview"]
    assert line["question_preview"] == "Q" * 200 and line["final_verdict"] == "TIEBREAKER AGREEMENT"
    assert len(line["ts"]) == 20 and line["ts"].endswith("Z")


@pytest.mark.parametrize("reply,reason", [
    ("[grok: credit-exhausted]", "credit-exhausted"), ("[schema-drift and credit-exhausted]", "credit-exhausted"),
    ("[some ERROR]", "error"), ("[Credit-Exhausted]", "unavailable"), ("[AGREE]", "unavailable"),
    ("[schema-drift]", "schema-drift"),
])
def test_bypassed_seat(tb, caplog, reply, reason):
    caplog.set_level(logging.INFO, logger=LOGGER)
    t, v, seat, lines = tb(reply=reply)
    rec = t["tiebreaker"]
    assert list(rec) == ["invoked", "model", "vote", "scope", "elapsed_ms", "unavailable_reason", "bypassed",
                         "response_preview"]
    assert rec["vote"] is None and rec["unavailable_reason"] == reason and rec["bypassed"] is True
    assert t["final_verdict"] == "MAX ROUNDS REACHED" and "grok_final" not in t and "grok" not in v
    line, = lines
    assert list(line) == ["ts", "scope", "vote", "unavailable_reason", "bypassed", "elapsed_ms", "final_verdict",
                          "question_preview"]
    assert line["final_verdict"] == "MAX ROUNDS REACHED"
    assert f"Grok tiebreaker bypassed ({reason}): {reply}" in [r.getMessage() for r in caplog.records]


def test_bypass_without_a_verdict_writes_question_mark(tb):
    t, _, _, lines = tb(reply="[error]", transcript={})
    assert lines[0]["final_verdict"] == "?" and "final_verdict" not in t


@pytest.mark.parametrize("reply", [" [AGREE]", "[AGREE]\n", ""])
def test_near_brackets_and_empty_reply_are_answers(tb, reply):
    t, _, _, _ = tb(reply=reply, stance="unknown" if not reply else "agree")
    assert t["tiebreaker"]["invoked"] is True and "bypassed" not in t["tiebreaker"]
    if not reply:
        assert t["final_verdict"] == "DEADLOCK (even after tiebreaker)" and t["tiebreaker"]["response_preview"] == ""


def test_file_tools_merge_and_writes_stay_when_the_call_fails(tb):
    usage_seen = {}
    def setup(seats):
        usage_seen["seats"] = seats
        return {"grok": {**seats["grok"], "tools": ["read"]}}, {"grok": {"files": 2}}
    openai = {"files": 1}
    existing = {"openai": openai, "grok": {"files": 0}}
    transcript = {"final_verdict": "MAX ROUNDS REACHED", "api_file_tool_usage": existing}
    policy = {"on_tie": "require_grok", "allowed_scopes": {"strategic"}, "_file_tool_setup": setup}
    with pytest.raises(ConnectionError):
        tb(reply=ConnectionError("seat went away"), transcript=transcript, policy=policy)
    assert transcript["api_file_tool_usage"] is existing
    assert existing == {"openai": {"files": 1}, "grok": {"files": 2}} and existing["openai"] is openai
    assert transcript["final_verdict"] == "MAX ROUNDS REACHED" and "tiebreaker" not in transcript
    t, _, seat, lines = tb(transcript={"final_verdict": "MAX ROUNDS REACHED"}, policy=policy)
    assert seat.calls[0][0][1] == {"enabled": True, "model": "grok-4", "tools": ["read"]}
    assert t["api_file_tool_usage"] == {"grok": {"files": 2}} and len(lines) == 1


def test_file_tool_setup_without_grok_entry_raises(tb):
    policy = {"on_tie": "require_grok", "allowed_scopes": ["strategic"], "_file_tool_setup": lambda s: ({}, {})}
    with pytest.raises(KeyError):
        tb(policy=policy)


def test_seat_call_goes_through_the_module_name(deliberation, tb, monkeypatch):
    # Without a _call_model on the module the tiebreak fails like any missing operation.
    monkeypatch.delattr(deliberation, "_call_model", raising=False)
    t = {"final_verdict": "MAX ROUNDS REACHED"}
    with pytest.raises(AttributeError, match="_call_model"):
        deliberation._maybe_grok_tiebreak(transcript=t, question="q", context="", scope="s",
                                          final_verdicts={"a": "agree", "b": "disagree"}, enabled_models={},
                                          tiebreaker_policy={"on_tie": "require_grok", "allowed_scopes": {"s"}})


def test_real_stance_reader_decides_the_vote(deliberation, tb, monkeypatch):
    # The fixture sets the usage ledger and registry; the stance reader stays the module's own.
    seat = Seat("Weighing both sides.\nVERDICT: DISAGREE")
    monkeypatch.setattr(deliberation, "_call_model", seat.call_model, raising=False)
    t = {"final_verdict": "MAX ROUNDS REACHED"}
    deliberation._maybe_grok_tiebreak(transcript=t, question="q", context="", scope="s",
                                      final_verdicts={"a": "agree", "b": "disagree"}, enabled_models={},
                                      tiebreaker_policy={"on_tie": "require_grok", "allowed_scopes": ["s"]})
    assert t["grok_final"] == "disagree" and t["final_verdict"] == "TIEBREAKER DISAGREEMENT"
