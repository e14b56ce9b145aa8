"""Seat selection and its refusals, the seat preparation (file tools, media, hosted screen)
and the single-seat self-debate, with the neighbouring operations stood in."""
import logging
import os

import pytest

from engine_standins import EngineStandIns

REFUSED = {"quorum": {"met": False}}


@pytest.fixture
def eng(deliberation, monkeypatch, home):
    return EngineStandIns(deliberation, monkeypatch).install()


def seats(*ids, **extra):
    return {i: dict({"enabled": True, "format": "openai", "env_key": i.upper() + "_KEY"}, **extra) for i in ids}


# --- seat selection ---------------------------------------------------------------------------

def test_the_allowlist_orders_dedupes_and_gives_each_reason(deliberation, eng, caplog):
    eng.registry = dict(seats("gemini", "codex", "grok", "premium"), off={"enabled": False})
    eng.scope_drop = {"grok"}
    eng.premium_kept = {"gemini", "codex"}
    eng.premium_dropped = {"premium": {"reason": "over_budget", "detail": "d"}}
    with caplog.at_level(logging.WARNING, logger="kestrow.deliberation"):
        with pytest.raises(RuntimeError, match="panel"):
            deliberation.deliberate("q", models=[" codex ", "nope", "gemini", "codex", "off", "grok", "premium", "",
                                                 "nope"])
    one_seat_runs = [c[1][0] for c in eng.called("_filter_models_for_policy")[1:]]
    assert one_seat_runs == [{"grok": eng.registry["grok"]}, {"premium": eng.registry["premium"]}]
    warning = [r for r in caplog.records if r.getMessage().startswith("Deliberation models allowlist")]
    assert warning[0].getMessage() == (
        "Deliberation models allowlist: unavailable seats {'nope': 'unknown seat id', 'off': 'disabled in "
        "models.json', 'grok': 'out of scope (operational)', 'premium': 'gated (premium cost / approval)'}")


def test_allowlist_order_reaches_the_single_seat_and_blank_entries_leave_no_seat(deliberation, eng, caplog):
    eng.registry = seats("gemini", "codex")
    deliberation.deliberate("q", models=["codex"])
    assert eng.single_call()["model_id"] == "codex"
    with caplog.at_level(logging.WARNING, logger="kestrow.deliberation"):
        got = deliberation.deliberate("q", models=["  ", ""])
    assert got == {"error": "No AI models available for deliberation.", "configured": [], "missing": {},
                   "tip": "Set API key environment variables or create ~/.kestrow/models.json."}
    assert not [r for r in caplog.records if "allowlist" in r.getMessage()]


def test_the_no_seat_refusal_lists_the_disabled_seats_only(deliberation, eng):
    eng.registry = {"a": {"enabled": True}, "b": {"enabled": False, "env_key": "B_KEY"}, "c": {"enabled": 0}}
    eng.premium_kept = set()
    assert deliberation.deliberate("q") == {
        "error": "No AI models available for deliberation.", "configured": [],
        "missing": {"b": "Set B_KEY", "c": "Set key"},
        "tip": "Set API key environment variables or create ~/.kestrow/models.json."}


FLOOR_TEXT = ("Configure additional models in ~/.kestrow/models.json (Gemini CLI + Codex CLI are chat-login and free). "
              "Or explicitly widen scope with 'scope=operational' if this is not a strategic/social decision.")


@pytest.mark.parametrize("scope,policy,n,refused", [
    ("strategic", {"x": 1}, 1, (2, 2)),
    ("social", {"failure_policy": {"min_successful_for_consensus": 3}, "consensus": {"strategic_min_models": 2}},
     2, (2, 3)),
    ("strategic", {"consensus": {"strategic_min_models": 4}}, 3, None),
    ("operational", {"x": 1}, 1, None),
    ("security", {"failure_policy": {"min_successful_for_consensus": 5}}, 1, None),
    ("strategic", {}, 1, None),
])
def test_scope_floors(deliberation, eng, scope, policy, n, refused):
    eng.registry = seats(*["s%d" % i for i in range(n)])
    eng.policy = policy
    eng.scope = scope
    try:
        got = deliberation.deliberate("q")
    except RuntimeError:
        got = None
    if refused is None:
        assert got is None or "error" not in got
        return
    required, floor = refused
    assert got == {
        "error": f"Deliberation blocked: scope={scope} requires at least {required} participating models "
                 f"(absolute floor {floor}), only {n} available after policy filtering.",
        "scope": scope, "required_models": required, "available_models": list(eng.registry), "floor": floor,
        "remediation": FLOOR_TEXT, "policy_ref": "swarm-charter.md#consensus-thresholds"}


def test_preferred_size_warning_and_scope_line(deliberation, eng, caplog):
    eng.policy = {"consensus": {"operational_min_models": 3}}
    with caplog.at_level(logging.INFO, logger="kestrow.deliberation"):
        deliberation.deliberate("q")
    messages = [r.getMessage() for r in caplog.records]
    assert ("Policy: scope=operational prefers 3 models, only 1 available; proceeding in degraded-quorum mode "
            "(floor=2).") in messages
    assert "Deliberation scope=operational models=['codex']" in messages


def test_the_launcher_is_release_executor_under_a_review(deliberation, eng, monkeypatch):
    from ai.frontend.shipping_provider import ProviderReview

    class Review(ProviderReview):
        def prepare(self, *a):
            pass

        def clean(self, q, c):
            return q, c
    monkeypatch.setenv("KESTROW_LAUNCHER", "someone")
    with deliberation._executor_review_context(Review(models=eng.registry)):
        deliberation.deliberate("q")
    assert eng.called("_apply_premium_cost_gate")[0][1][2] == "release-executor"
    assert eng.called("_detect_launcher") == []


# --- seat preparation -------------------------------------------------------------------------

def test_a_failing_file_tool_attach_is_refused(deliberation, eng):
    eng.module("ai.deliberation_file_tools", attach=lambda *a: (_ for _ in ()).throw(RuntimeError("boom")))
    assert deliberation.deliberate("q") == {"error": "API file snapshot preparation failed", **REFUSED}
    assert eng.called("_single_model_deliberate") == []


def test_the_attach_gets_six_arguments_and_its_seats_are_used(deliberation, eng):
    seen = []

    def attach(seats, policy, evidence, block, reader, roots):
        seen.append((dict(seats), policy, block, reader, roots))
        return {"codex": dict(seats["codex"], _api_file_snapshot=True, _api_file_usage={"n": 1})}, {"codex": 1}
    eng.module("ai.deliberation_file_tools", attach=attach)
    deliberation.deliberate("q")
    assert seen[0][4] == ["/private"] and callable(seen[0][3])
    assert eng.single_call()["model_config"]["_api_file_snapshot"] is True


def test_a_missing_name_in_the_file_tool_module_is_raised(deliberation, eng):
    eng.module("ai.deliberation_file_tools")
    with pytest.raises(ImportError, match="cannot import name 'attach'"):
        deliberation.deliberate("q")


def test_without_the_file_tool_module_the_fallback_returns_the_seats(deliberation):
    seats_map = {"a": {}}
    got = deliberation._attach_api_file_tools(seats_map, 1, 2, extra=3)
    assert got[0] is seats_map and got[1] == {}


def test_hosted_runs_are_screened_before_the_single_seat_road(deliberation, eng):
    eng.registry = {"gemini": {"enabled": True, "hosted": True}}
    assert deliberation.deliberate("something forbidden") == {
        "error": "flagged content", "mode": "hosted", "moderation": "flagged"}
    assert eng.called("_single_model_deliberate") == []
    eng.registry = {"gemini": {"enabled": True}}
    deliberation.deliberate("something forbidden")
    assert eng.called("_moderate_content") == [("_moderate_content", ("something forbidden", ""), {})]


def test_a_staging_failure_on_the_single_seat_road_is_refused(deliberation, eng):
    def fail(*a):
        raise ValueError("referenced file changed since preparation")
    eng.mp.setattr(deliberation, "_seat_context_prompt_staged", fail)
    assert deliberation.deliberate("q") == {"error": "referenced file unavailable for read-only CLI seat",
                                            **REFUSED}
    eng.mp.setattr(deliberation, "_seat_context_prompt_staged",
                   lambda *a: (_ for _ in ()).throw(deliberation._PrivateSpaceRefused("/private/x")))
    with pytest.raises(deliberation._PrivateSpaceRefused):
        deliberation.deliberate("q")


def test_the_staging_folder_is_removed_even_when_the_debate_raises(deliberation, eng):
    eng.staged = ("seat prompt", "/tmp/kestrow-panel-stage-x")
    eng.mp.setattr(deliberation, "_single_model_deliberate", lambda **k: 1 / 0)
    with pytest.raises(ZeroDivisionError):
        deliberation.deliberate("q")
    assert [c[1] for c in eng.called("_cleanup_panel_stage")] == [("/tmp/kestrow-panel-stage-x",)]


def test_single_seat_evidence_is_given_only_when_files_were_asked_for(deliberation, eng):
    deliberation.deliberate("q")
    assert set(eng.single_call()) == {"question", "context", "model_id", "model_config", "max_rounds", "save_path"}
    eng.calls.clear()
    eng.prepared = ("", {"requested_count": 2, "files": []})
    deliberation.deliberate("q", max_rounds=7)
    call = eng.single_call()
    assert call["context_file_evidence"] == {"requested_count": 2, "files": []} and call["max_rounds"] == 7


def test_media_on_the_single_seat_road(deliberation, eng):
    class Pack:
        controls = True
        evidence = {"files": 1}
    pack = Pack()
    eng.module("ai.deliberation_media", prepare_media=lambda files, **k: pack, MediaRefused=RuntimeError,
               shared_block=lambda p, routing: "## Media block")
    pack.cleanup = lambda: None
    deliberation.deliberate("q", "ctx", media_files=["a.png"])
    call = eng.single_call()
    assert call["context"] == "ctx\n\n## Media block"
    assert call["media_evidence"] is pack.evidence
    assert pack.evidence == {"files": 1, "seats": {"codex": ["image"]},
                             "controls": {"status": "not_evaluated_single_model"}}


# --- the single-seat self-debate ------------------------------------------------------------

ADVOCATE = ("You are arguing FOR the following proposal. Make the strongest possible case. Be specific, cite "
            "evidence, and address likely objections preemptively.")
CRITIC = ("Now argue AGAINST the same proposal. Steel-man the opposition \u2014 find the strongest objections, risks, "
          "and failure modes. Do NOT just flip your previous arguments. Find genuinely new concerns.")
SYNTHESIS = ("You've now argued both FOR and AGAINST. Synthesize both perspectives into a final recommendation. Be "
             "honest about which side is stronger and why. End with a clear VERDICT: [your recommendation]")


@pytest.fixture
def debate(deliberation, monkeypatch):
    state = {"calls": [], "final": [], "replies": ["F" * 600, "A" * 501, "S" * 700]}

    def call_model(model_id, config, prompt, system_prompt, *rest, **kw):
        assert not rest and not kw
        state["calls"].append((model_id, prompt, system_prompt))
        return state["replies"][len(state["calls"]) - 1]

    def finalize(transcript, save_path=None, do_supabase_sync=True):
        state["final"].append((dict(transcript), save_path, do_supabase_sync))
        transcript["saved_to"] = "/saved/here.json"
        return transcript
    monkeypatch.setattr(deliberation, "_call_model", call_model, raising=False)
    monkeypatch.setattr(deliberation, "_finalize_deliberation_for_tier", finalize, raising=False)
    return state


@pytest.mark.parametrize("max_rounds", [1, 3, 10])
def test_three_turns_with_the_exact_prompts(deliberation, debate, max_rounds):
    got = deliberation._single_model_deliberate("Ship it?", "", "codex", {"format": "codex_cli"},
                                                max_rounds=max_rounds, save_path="/x.json")
    f, a = "F" * 600, "A" * 501
    assert debate["calls"] == [
        ("codex", ADVOCATE + "\n\nQuestion: Ship it?\n\nContext: ", "You are a strategic advisor arguing FOR a proposal."),
        ("codex", CRITIC + "\n\nQuestion: Ship it?\n\nContext: \n\nPrevious argument FOR:\n" + f,
         "You are a strategic advisor arguing AGAINST a proposal. Be rigorous."),
        ("codex", SYNTHESIS + "\n\nQuestion: Ship it?\n\nFOR:\n" + f + "\n\nAGAINST:\n" + a,
         "You are synthesizing a debate. Be balanced but decisive."),
    ]
    assert got == {"status": "completed", "mode": "single_model_reflection", "model": "codex", "rounds": 3,
                   "advocate": "F" * 500, "critic": "A" * 500, "synthesis": "S" * 700,
                   "transcript_saved": "/saved/here.json",
                   "message": "Single-model deliberation complete using codex. Argued FOR, AGAINST, then synthesized."}
    assert list(got) == ["status", "mode", "model", "rounds", "advocate", "critic", "synthesis", "transcript_saved",
                         "message"]
    transcript, save_path, sync = debate["final"][0]
    assert (save_path, sync) == ("/x.json", False)
    assert list(transcript) == ["question", "context", "mode", "model", "started_at", "rounds", "final_verdict",
                                "completed_at"]
    assert transcript["rounds"] == [{"round": 1, "role": "advocate", "response": f},
                                    {"round": 2, "role": "critic", "response": a},
                                    {"round": 3, "role": "synthesis", "response": "S" * 700}]


def test_optional_transcript_keys_and_the_display_name(deliberation, debate):
    evidence, media = {"requested_count": 1}, {"m": 1}
    got = deliberation._single_model_deliberate(
        "q", "c", "grok", {"name": "Grok 4", "_api_file_snapshot": True, "_api_file_usage": {"calls": 2}},
        context_file_evidence=evidence, media_evidence=media)
    transcript = debate["final"][0][0]
    assert list(transcript)[6:9] == ["api_file_tool_usage", "context_file_evidence", "media_evidence"]
    assert transcript["api_file_tool_usage"] == {"grok": {"calls": 2}}
    assert got["model"] == "Grok 4" and "using Grok 4." in got["message"]


def test_every_failed_turn_makes_a_failed_summary(deliberation, debate, monkeypatch):
    debate["replies"] = ["[error: codex timed out]"] * 3
    monkeypatch.setattr(deliberation, "_finalize_deliberation_for_tier", lambda t, **k: t)
    got = deliberation._single_model_deliberate("q", "c", "codex", {})
    assert got["status"] == "failed" and got["transcript_saved"] == ""
    assert got["synthesis"] == "[error: codex timed out]"


def test_a_seat_with_a_review_hook_is_called_through_it(deliberation, debate):
    class Hook:
        def __init__(self):
            self.seen = []

        def call(self, model_id, prompt, system_prompt):
            self.seen.append(model_id)
            return "hook reply"
    hook = Hook()
    got = deliberation._single_model_deliberate("q", "c", "codex", {"_executor_review": hook})
    assert hook.seen == ["codex"] * 3 and debate["calls"] == []
    assert got["synthesis"] == "hook reply"
