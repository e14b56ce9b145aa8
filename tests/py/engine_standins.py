"""Stand-ins for what the engine body reaches by module name or host module, so its road
through intake, the gates, the seat preparation and the single-seat debate can be watched.

`EngineStandIns.install()` replaces every module operation the engine calls with a
recording stand-in (the engine calls them by name, so the host's replacement is used);
tests then change the behaviour they need through the attributes.
"""
import sys
import types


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
