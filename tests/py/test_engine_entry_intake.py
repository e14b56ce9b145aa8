"""deliberate's entry and the engine body's intake: media hand-off and its refusals, the
no-path-access guards in their order, the panel and scope, the session decision and the
blocks put into the context. The module's neighbouring operations are stand-ins."""
import logging
import os
import sys
import types

import pytest

from engine_standins import EngineStandIns


@pytest.fixture
def eng(deliberation, monkeypatch, home):
    return EngineStandIns(deliberation, monkeypatch).install()


@pytest.fixture
def review_cls():
    from ai.frontend.shipping_provider import ProviderReview

    class Review(ProviderReview):
        def __init__(self, models=None, policy=None, cleaned=None):
            super().__init__("r", models=models, policy=policy)
            self.seen = []
            self.cleaned = cleaned

        def prepare(self, *args):
            self.seen.append(("prepare", args))

        def clean(self, question, context):
            self.seen.append(("clean", (question, context)))
            if isinstance(self.cleaned, Exception):
                raise self.cleaned
            return self.cleaned if self.cleaned is not None else ("clean " + question, "clean " + context)
    return Review


REFUSED = {"quorum": {"met": False}}


# --- the public entry and media ------------------------------------------------------------

class MediaRefused(Exception):
    pass


class Pack:
    def __init__(self, log, evidence=None, controls=False, cleanup_error=None):
        self.log = log
        self.evidence = evidence if evidence is not None else {"files": 1}
        self.controls = controls
        self.cleanup_error = cleanup_error
        self.media_dir = "/tmp/media"
        self.image_files = []

    def cleanup(self):
        self.log.append("cleanup")
        if self.cleanup_error:
            raise self.cleanup_error


def media_module(eng, log, refuse=None, **pack_kw):
    def prepare_media(files, private_roots=None, stage_root=None, controls=None):
        log.append(("prepare", files, private_roots, stage_root, controls))
        if refuse:
            raise MediaRefused(refuse)
        return Pack(log, **pack_kw)
    return eng.module("ai.deliberation_media", prepare_media=prepare_media, MediaRefused=MediaRefused,
                      shared_block=lambda pack, routing: "## Media\nseats: " + ",".join(sorted(routing)))


def test_without_media_the_body_gets_the_fourteen_arguments(deliberation, eng, monkeypatch):
    seen = []
    monkeypatch.setattr(deliberation, "_deliberate_impl", lambda **k: seen.append(k) or {"ok": 1})
    assert deliberation.deliberate("q?", media_files=[]) == {"ok": 1}
    assert list(seen[0]) == ["question", "context", "max_rounds", "mode", "require_unanimous", "save_path",
                             "allow_mcp", "scope", "context_files", "no_path_access", "session_mode", "models",
                             "session_options", "exclude_seats"]
    assert "ai.deliberation_media" not in sys.modules


@pytest.mark.parametrize("how", ["no_path_access", "review"])
def test_media_is_refused_under_no_path_access_or_a_review(deliberation, eng, review_cls, how):
    log = []
    media_module(eng, log)
    if how == "review":
        with deliberation._executor_review_context(review_cls()):
            got = deliberation.deliberate("q", media_files=["a.png"])
    else:
        got = deliberation.deliberate("q", media_files=["a.png"], no_path_access=True)
    assert got == {"error": "media files refused", **REFUSED} and log == []


def test_a_missing_media_module_is_a_refusal_but_its_missing_dependency_is_raised(deliberation, eng, monkeypatch):
    monkeypatch.delitem(sys.modules, "ai.deliberation_media", raising=False)
    assert deliberation.deliberate("q", media_files=["a.png"]) == {
        "error": "media_files is not supported by this install", **REFUSED}

    class Finder:
        def find_spec(self, name, path=None, target=None):
            if name == "ai.deliberation_media":
                raise ModuleNotFoundError("No module named 'ffmpeg_bindings'", name="ffmpeg_bindings")
    monkeypatch.setattr(sys, "meta_path", [Finder()] + sys.meta_path)
    with pytest.raises(ModuleNotFoundError, match="ffmpeg_bindings"):
        deliberation.deliberate("q", media_files=["a.png"])


def test_media_refused_by_the_module(deliberation, eng):
    log = []
    media_module(eng, log, refuse="too big: a.mp4")
    got = deliberation.deliberate("q", media_files=["a.mp4"], media_controls="yes")
    assert got == {"error": "media files refused: too big: a.mp4", "media_refused": True, **REFUSED}
    assert list(got) == ["error", "media_refused", "quorum"]
    assert log == [("prepare", ["a.mp4"], ["/private"], "/tmp", True)]


@pytest.mark.parametrize("controls,expected", [(1, True), ("yes", True), (0, False), ("", False), (None, False)])
def test_media_controls_reach_the_module_as_a_boolean(deliberation, eng, monkeypatch, controls, expected):
    log = []
    media_module(eng, log)
    monkeypatch.setattr(deliberation, "_deliberate_impl", lambda **k: {"ran": sorted(k)})
    deliberation.deliberate("q", media_files=["a.png"], media_controls=controls)
    assert log[0][4] is expected


def test_the_pack_is_cleaned_up_when_the_body_raises_and_its_own_error_wins(deliberation, eng, monkeypatch):
    log = []
    media_module(eng, log)

    def body(**k):
        assert k["_media"].evidence == {"files": 1} and k["_media_mod"].__name__ == "ai.deliberation_media"
        raise KeyError("body failed")
    monkeypatch.setattr(deliberation, "_deliberate_impl", body)
    with pytest.raises(KeyError, match="body failed"):
        deliberation.deliberate("q", media_files=["a.png"])
    assert log[-1] == "cleanup"
    media_module(eng, log, cleanup_error=RuntimeError("cleanup failed"))
    with pytest.raises(RuntimeError, match="cleanup failed"):
        deliberation.deliberate("q", media_files=["a.png"])


# --- intake -----------------------------------------------------------------------------------

def test_under_a_review_prepare_sees_the_raw_request_even_when_a_path_line_is_refused(deliberation, eng,
                                                                                      review_cls):
    review = review_cls()
    with deliberation._executor_review_context(review):
        got = deliberation.deliberate("see\n/etc/passwd", "ctx", max_rounds=5, scope="Strategic")
    assert got == {"error": "path line refused", **REFUSED}
    assert review.seen == [("prepare", ("see\n/etc/passwd", "ctx", None, None, 5, "dialogue", "Strategic", False))]


def test_guard_order_under_no_path_access(deliberation, eng, review_cls):
    assert deliberation.deliberate("/abs/path first", context_files=["a"], no_path_access=True) == {
        "error": "path line refused", **REFUSED}
    assert deliberation.deliberate("q", context_files=["a"], no_path_access=True) == {
        "error": "context files refused", **REFUSED}
    review = review_cls(models=eng.registry)
    with deliberation._executor_review_context(review):
        deliberation.deliberate("q", context_files=["a"])
    assert [s[0] for s in review.seen] == ["prepare", "clean"]
    assert eng.called("_prepare_context_files")[-1][1] == (["a"],)


@pytest.mark.parametrize("cleaned", [ValueError("no scrubber"), ("only one",), ("a", "b", "c"), ("a", 2), "ab"])
def test_a_cleaner_that_fails_or_gives_no_pair_of_texts_is_refused(deliberation, eng, review_cls, cleaned):
    with deliberation._executor_review_context(review_cls(models=eng.registry, cleaned=cleaned)):
        assert deliberation.deliberate("q", "c") == {"error": "provider request scrubber unavailable", **REFUSED}
    assert eng.called("_single_model_deliberate") == []


def test_the_scrubber_is_used_without_a_review(deliberation, eng):
    import ai.frontend.scrub as scrub
    scrub.BEHAVIOUR["mode"] = "lookup-fails"
    try:
        assert deliberation.deliberate("q", no_path_access=True) == {
            "error": "provider request scrubber unavailable", **REFUSED}
    finally:
        scrub.BEHAVIOUR["mode"] = "ok"


def test_no_path_access_chooses_a_save_path_and_creates_no_folder(deliberation, eng, home):
    deliberation.deliberate("q", no_path_access=True)
    save_path = eng.single_call()["save_path"]
    folder = os.path.join(str(home), ".kestrow", "assistant", "deliberations")
    assert os.path.dirname(save_path) == folder and not os.path.exists(folder)
    name = os.path.basename(save_path)
    assert name.startswith("deliberation_") and name.endswith(".json") and len(name) == len("deliberation_") + 15 + 5


def test_without_no_path_access_the_deliberations_folder_is_created_and_the_path_left_alone(deliberation, eng):
    target = deliberation.DELIBERATION_DIR
    deliberation.deliberate("q")
    assert os.path.isdir(target) and eng.single_call()["save_path"] is None


def test_no_path_access_drops_draft_seats_and_marks_copies(deliberation, eng):
    eng.registry = {"muse": {"enabled": True, "format": "muse_cli"},
                    "copilot": {"enabled": True, "format": "copilot_cli"},
                    "codex": {"enabled": True, "format": "codex_cli", "name": "Codex"},
                    "off": {"enabled": False}}
    deliberation.deliberate("q", no_path_access=True)
    assert eng.single_call()["model_config"] == {"enabled": True, "format": "codex_cli", "name": "Codex",
                                                 "no_path_access": True}
    assert "no_path_access" not in eng.registry["codex"]


def test_scope_given_by_the_caller_is_trimmed_and_lowered_without_the_classifier(deliberation, eng):
    eng.premium_kept = {"codex"}
    deliberation.deliberate("q", scope="  Strategic ")
    assert eng.called("_classify_scope") == []
    assert eng.called("_apply_premium_cost_gate")[0][1][1] == "strategic"
    deliberation.deliberate("q", scope="   ")
    assert eng.called("_apply_premium_cost_gate")[1][1][1] == ""


def test_the_context_layout_binding_block_first_files_block_last(deliberation, eng, caplog):
    eng.memories = ["decided: ship"]
    eng.prepared = ("## Referenced Files\nx", {"requested_count": 1, "files": []})
    with caplog.at_level(logging.INFO, logger="kestrow.deliberation"):
        deliberation.deliberate("q", "caller context", context_files=["x"])
    assert eng.single_call()["context"] == "## Binding decisions\ndecided: ship\n\ncaller context\n\n## Referenced Files\nx"
    messages = [r.getMessage() for r in caplog.records]
    assert ("STR-195: injected 1 binding founder-decision memories (anchors=['alpha', 'beta', 'delta', 'eps', "
            "'eta', 'gamma']) into deliberation context") in messages
    assert "LED-1917: injected referenced-files block (21 chars) into deliberation context" in messages
    deliberation.deliberate("q", "", context_files=["x"])
    assert eng.called("_single_model_deliberate")[-1][2]["context"] == (
        "## Binding decisions\ndecided: ship\n\n## Referenced Files\nx")


def test_context_file_failure_gives_the_fallback_evidence(deliberation, eng, caplog):
    def boom(files):
        raise OSError("disk gone")
    eng.mp.setattr(deliberation, "_prepare_context_files", boom)
    with caplog.at_level(logging.WARNING, logger="kestrow.deliberation"):
        deliberation.deliberate("q", context_files=["a", "b"])
    assert eng.single_call()["context_file_evidence"] == {
        "schema_version": "kestrow.context-files.v1", "requested_count": 2, "files": [],
        "status": "preparation_failed", "error": "disk gone"}
    assert "LED-1917 context_files injection failed: disk gone" in [r.getMessage() for r in caplog.records]


def test_binding_failure_is_a_warning(deliberation, eng, caplog):
    eng.memories = ["m"]
    eng.mp.setattr(deliberation, "_build_binding_decisions_block", lambda m: 1 / 0)
    with caplog.at_level(logging.WARNING, logger="kestrow.deliberation"):
        deliberation.deliberate("q", "ctx")
    assert eng.single_call()["context"] == "ctx"
    assert "STR-195 binding-feedback injection failed: division by zero" in [r.getMessage() for r in caplog.records]


def test_session_mode_is_resolved_only_for_plain_runs(deliberation, eng, review_cls, caplog):
    resolved = []
    eng.module("ai.deliberation_sessions", resolve_session_mode=lambda mode, policy: resolved.append(mode) or True)
    deliberation.deliberate("q", session_mode=True, context_files=["a", "b"])
    assert resolved == [True]
    assert eng.single_call()["context_file_evidence"] == {
        "schema_version": "kestrow.context-files.v1", "requested_count": 2, "files": [],
        "status": "deferred_to_session_workspace"}
    assert eng.called("_prepare_context_files") == []
    deliberation.deliberate("q", no_path_access=True)
    with deliberation._executor_review_context(review_cls(models=eng.registry)):
        deliberation.deliberate("q")
    eng.module("ai.panel_roles", enabled=lambda policy, options, scope: True, load_registry=lambda: ({}, []),
               assign=lambda seats, scope, policy, vendor, registry: ({}, []), brief=lambda roles, registry: "")
    with pytest.raises(RuntimeError):  # a role panel of one is a panel run, not the single-seat road
        deliberation.deliberate("q")
    assert resolved == [True]


def test_a_failing_session_module_leaves_the_run_one_shot(deliberation, eng, caplog):
    def fail(mode, policy):
        raise RuntimeError("sessions offline")
    eng.module("ai.deliberation_sessions", resolve_session_mode=fail)
    with caplog.at_level(logging.WARNING, logger="kestrow.deliberation"):
        deliberation.deliberate("q")
    assert "session mode unavailable (sessions offline); using one-shot engine" in [r.getMessage()
                                                                                    for r in caplog.records]
    assert eng.called("_prepare_context_files")
