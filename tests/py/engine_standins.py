"""Stand-ins for what the engine body reaches by module name or host module, so its road
through intake, the gates, the seat preparation and the single-seat debate can be watched.

`EngineStandIns.install()` replaces every module operation the engine calls with a
recording stand-in (the engine calls them by name, so the host's replacement is used);
tests then change the behaviour they need through the attributes.
"""
import sys
import types

# What the stand-ins raise once a panel run is past round one (PanelRounds replaces them to
# run the rounds and the closing).
ROUNDS_REACHED = "the stand-ins end the panel run after round one"


def _rounds_reached(*args, **kwargs):
    raise RuntimeError(ROUNDS_REACHED)


class EngineStandIns:
    def __init__(self, d, monkeypatch):
        self.d = d
        self.mp = monkeypatch
        self.calls = []
        self.registry = {"codex": {"enabled": True, "format": "codex_cli", "backend": "cli", "name": "Codex"}}
        self.policy = {}
        self.scope = "operational"
        self.launcher = "unknown"
        self.premium_kept = None     # None: keep what comes in
        self.premium_dropped = {}
        self.scope_drop = set()      # seat ids the scope gate drops
        self.memories = []
        self.prepared = ("", {"schema_version": "kestrow.context-files.v1", "requested_count": 0, "files": []})
        self.staged = None           # None: (prompt, None)
        self.single_result = {"status": "completed"}
        self.roots = ["/private"]
        self.replies = {}            # seat id -> reply text, or a callable(prompt, system_prompt, **kw)
        self.reservations = True     # what _reserve_backfill_calls answers

    def record(self, name, *args, **kwargs):
        self.calls.append((name, args, kwargs))

    def called(self, name):
        return [c for c in self.calls if c[0] == name]

    def install(self):
        s = self

        def op(name, fn):
            def wrapper(*a, **k):
                s.record(name, *a, **k)
                return fn(*a, **k)
            self.mp.setattr(self.d, name, wrapper, raising=False)

        op("get_models_config", lambda *a, **k: s.registry)
        op("_load_policy", lambda: s.policy)
        op("_classify_scope", lambda q, c, p: s.scope)
        op("_filter_models_for_policy", lambda seats, scope, policy: {k: v for k, v in seats.items()
                                                                      if k not in s.scope_drop})
        op("_detect_launcher", lambda: s.launcher)
        op("_premium_models_dropped_out_of_scope", lambda pre, post, scope: {})
        op("_apply_premium_cost_gate", lambda seats, scope, launcher: (
            dict(seats) if s.premium_kept is None else {k: v for k, v in seats.items() if k in s.premium_kept},
            dict(s.premium_dropped)))
        op("_binding_memory_enabled", lambda: bool(s.memories))
        op("_load_binding_feedback_memories", lambda q, c: s.memories)
        op("_build_binding_decisions_block", lambda memories: "## Binding decisions\n" + "\n".join(memories))
        op("_extract_binding_anchors", lambda q, c: {"zeta", "alpha", "beta", "gamma", "delta", "eps", "eta"})
        op("_coerce_context_files", lambda files: [f for f in (files or []) if f] if isinstance(files, list) else [])
        op("_prepare_context_files", lambda files: s.prepared)
        op("_private_space_roots", lambda: s.roots)
        op("_read_context_source", lambda path, roots: b"")
        op("_panel_stage_root", lambda: "/tmp")
        op("_attach_media_to_seats", lambda seats, pack, mod: (seats, {k: (["image"] if k == "codex" else [])
                                                                       for k in seats}))
        op("_seat_context_prompt_staged", lambda prompt, block, evidence, config: s.staged or (prompt, None))
        op("_seat_media_prompt", lambda prompt, config: prompt)
        op("_cleanup_panel_stage", lambda stage_dir: None)
        op("_single_model_deliberate", lambda **k: s.single_result)
        op("_moderate_content", lambda q, c="": "flagged content" if "forbidden" in (q + " " + c) else None)
        def bounded(mid, cfg, prompt, system_prompt="", **kw):
            reply = s.replies.get(mid, mid + " answers. VERDICT: AGREE")
            return reply(prompt, system_prompt, **kw) if callable(reply) else reply
        op("_call_model_bounded", bounded)
        op("_file_capable_panelist", lambda cfg: False)
        op("_seat_read_failure", lambda reply: False)
        op("_redact_file_seat_response", lambda reply, cfg, evidence: reply)
        op("_seat_media", lambda cfg: cfg.get("_media", {}) if isinstance(cfg, dict) else {})
        op("_reserve_backfill_calls", lambda seats: s.reservations)
        install_seat_identity(self)
        for name in ("_apply_quorum_floor", "_str200_lock_solos", "_format_tool_results_for_context"):
            op(name, _rounds_reached)
        return self

    def module(self, name, **attrs):
        """A host module stand-in importable under `name`."""
        mod = types.ModuleType(name)
        for k, v in attrs.items():
            setattr(mod, k, v)
        self.mp.setitem(sys.modules, name, mod)
        return mod

    def single_call(self):
        calls = self.called("_single_model_deliberate")
        assert len(calls) == 1, calls
        return calls[0][2]


def panel_seats():
    """claude and codex: free command-line seats of two logins; grok and openai: metered API seats."""
    return {
        "claude": {"enabled": True, "format": "codex_cli", "backend": "cli", "cli_command": "claude"},
        "codex": {"enabled": True, "format": "codex_cli", "backend": "cli"},
        "grok": {"enabled": True, "format": "openai", "backend": "api", "env_key": "XAI_API_KEY"},
        "openai": {"enabled": True, "format": "openai", "backend": "api", "env_key": "OPENAI_API_KEY"},
    }


def install_seat_identity(eng):
    """Tier, free-seat and login rules as the vendor table gives them for panel_seats()."""
    def op(name, fn):
        def wrapper(*a, **k):
            eng.record(name, *a, **k)
            return fn(*a, **k)
        eng.mp.setattr(eng.d, name, wrapper, raising=False)
    op("_fallback_tier", lambda cfg: int(cfg.get("fallback_tier", 0 if cfg.get("backend") == "cli" else 1)))
    op("_is_free_cli_backend", lambda cfg: cfg.get("backend") == "cli")
    op("_distinct_auth_paths", lambda ids, seats: len(set(ids)))
    op("_gather_tool_context", lambda: "")


class PanelRounds:
    """Scripted seats and recording stand-ins for everything a panel run reaches from round one
    on (seat calls, tool requests, solos lock, attribution, tiebreak, quorum floor, saving).

    `script[seat]` is a list of replies, one per call of that seat (the last one repeats), or a
    callable (seat, prompt, call_number) -> reply. Prompts are kept in `prompts[seat]`.
    """

    def __init__(self, eng, seats, script):
        import json
        import threading
        self.eng = eng
        self.d = eng.d
        self.script = script
        self.prompts = {k: [] for k in seats}
        self.systems = {k: [] for k in seats}
        self.tool_results = {}        # round number (by calls of the parser) -> results map
        self.attribution = {"total_claims": 0, "emergent_count": 0, "emergent_ratio": 0.0}
        self.lock_path = "/tmp/x.solos.json"
        self.tiebreak = None          # callable(**kwargs) or None
        self.saved = []
        self._lock = threading.Lock()
        self._json = json
        eng.registry = seats

    def reply(self, mid, cfg, prompt, system="", **kw):
        with self._lock:
            self.prompts[mid].append(prompt)
            self.systems[mid].append(system)
            n = len(self.prompts[mid])
        s = self.script[mid]
        if callable(s):
            return s(mid, prompt, n)
        return s[min(n, len(s)) - 1]

    def install(self):
        eng, s = self.eng, self

        def op(name, fn):
            def wrapper(*a, **k):
                eng.record(name, *a, **k)
                return fn(*a, **k)
            eng.mp.setattr(eng.d, name, wrapper, raising=False)

        tool_rounds = []

        def tools(responses):
            tool_rounds.append(dict(responses))
            return s.tool_results.get(len(tool_rounds), {})

        def finalize(transcript, save_path=None, do_supabase_sync=True, **named):
            s.saved.append((save_path, do_supabase_sync) + ((named,) if named else ()))
            review = s.d._EXECUTOR_REVIEW.get()
            if review is not None:
                return review.finalize(transcript, save_path)
            transcript["saved_to"] = save_path or "stand-in"
            return transcript

        def tiebreak(**k):
            if s.tiebreak:
                return s.tiebreak(**k)
            return None

        op("_call_model_bounded", s.reply)
        op("_is_free_cli_backend", lambda cfg: cfg.get("backend") == "cli")
        op("_reserve_backfill_calls", lambda seats: True)
        op("_file_capable_panelist", lambda cfg: cfg.get("backend") == "cli" and cfg.get("format") == "codex_cli")
        op("_seat_read_failure", lambda reply: "cannot read" in str(reply).lower())
        op("_redact_file_seat_response", lambda reply, cfg, evidence: reply)
        op("_seat_media", lambda cfg: {})
        op("_process_tool_requests_for_round", tools)
        op("_format_tool_results_for_context",
           lambda results: ("## Tool Results from Previous Round\n" + s._json.dumps(results, sort_keys=True))
           if results else "")
        op("_str200_lock_solos", lambda **k: s.lock_path)
        op("_str200_attribute_claims", lambda **k: dict(s.attribution))
        op("_maybe_grok_tiebreak", tiebreak)
        op("_log_premium_spend_from_timing", lambda seats, timing, scope, launcher: None)
        op("_apply_quorum_floor", lambda transcript, seats: transcript.setdefault("quorum", {"met": True}))
        op("_finalize_deliberation_for_tier", finalize)
        return self


def three_vendor_seats(backend="cli"):
    """One seat each of anthropic, openai and google, with display names."""
    return {
        "claude": {"enabled": True, "format": "claude_cli", "backend": backend, "name": "Claude"},
        "codex": {"enabled": True, "format": "openai", "backend": backend, "name": "Codex"},
        "gemini": {"enabled": True, "format": "gemini", "backend": backend, "name": "Gemini"},
    }


def rounds_standins(d, monkeypatch, home):
    """EngineStandIns for a panel run, its transcripts under the test's HOME."""
    monkeypatch.setattr(d, "DELIBERATION_DIR", home / ".kestrow" / "deliberations")
    return EngineStandIns(d, monkeypatch).install()


def scripted_panel(eng, default, seats=None, **script):
    """PanelRounds over `seats` (three vendors by default); a seat without a script says `default`."""
    seats = seats or three_vendor_seats()
    return PanelRounds(eng, seats, {k: script.get(k, [default]) for k in seats}).install()


def make_review(seats):
    """An executor review whose finalize records what it was given and answers {"review": "done"}."""
    from ai.frontend.shipping_provider import ProviderReview

    class Review(ProviderReview):
        def prepare(self, *args):
            pass

        def clean(self, question, context):
            return question, context

        def finalize(self, transcript, save_path):
            self.finalized.append((transcript, save_path))
            return {"review": "done"}
    review = Review("r", models=seats)
    review.finalized = []
    return review


class bound:
    """Binds an executor review for the `with` block."""

    def __init__(self, d, review):
        self.d, self.review = d, review

    def __enter__(self):
        self.token = self.d._EXECUTOR_REVIEW.set(self.review)

    def __exit__(self, *exc):
        self.d._EXECUTOR_REVIEW.reset(self.token)
