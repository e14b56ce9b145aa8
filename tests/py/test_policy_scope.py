"""The policy file, the scope of a request and the scope gate, the launcher and autonomy."""
import logging

import pytest

LOGGER = "kestrow.deliberation"


@pytest.fixture
def policy_file(deliberation, tmp_path, monkeypatch):
    path = tmp_path / "kestrow" / "deliberation.policy.yaml"
    path.parent.mkdir()
    monkeypatch.setattr(deliberation, "POLICY_FILE", path)
    return path


def warnings_of(caplog):
    return [r.getMessage() for r in caplog.records if r.name == LOGGER and r.levelno == logging.WARNING]


def infos_of(caplog):
    return [r.getMessage() for r in caplog.records if r.name == LOGGER and r.levelno == logging.INFO]


@pytest.mark.parametrize("content", ["", "   \n\n", "# only a comment\n", "false\n", "0\n", "[]\n", "{}\n"])
def test_empty_policies_are_silent(deliberation, policy_file, caplog, content):
    policy_file.write_text(content)
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    assert deliberation._load_policy() == {}
    assert warnings_of(caplog) == []


def test_missing_policy_is_empty_without_a_line(deliberation, policy_file, caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    assert deliberation._load_policy() == {}
    assert caplog.records == []


@pytest.mark.parametrize("content", ["grok: [unclosed\n", "a: 1\n---\nb: 2\n", "x: !!python/object:os.system {}\n"])
def test_unloadable_policy_gives_one_warning(deliberation, policy_file, caplog, content):
    policy_file.write_text(content)
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    assert deliberation._load_policy() == {}
    lines = warnings_of(caplog)
    assert len(lines) == 1 and lines[0].startswith("Failed to load deliberation policy: ")


def test_policy_folder_and_undecodable_file_warn(deliberation, policy_file, caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    policy_file.mkdir()
    assert deliberation._load_policy() == {}
    policy_file.rmdir()
    policy_file.write_bytes(b"a: \xff\n")
    assert deliberation._load_policy() == {}
    assert len(warnings_of(caplog)) == 2


def test_policy_document_is_what_safe_load_reads(deliberation, policy_file):
    import yaml
    text = ("scope_keywords:\n  strategic: [pricing, Roadmap]\ngrok:\n  allowed_scopes: [strategic]\n"
            "failure_policy: {on_tie: require_grok, min_successful_for_consensus: 2}\nconsensus: null\n"
            "when: 2026-07-01\n")
    policy_file.write_text(text)
    assert deliberation._load_policy() == yaml.safe_load(text)
    policy_file.write_text("version: 1\n")
    assert deliberation._load_policy() == {"version": 1}  # read anew at every call


def test_list_document_fails_the_scope_steps(deliberation, policy_file):
    policy_file.write_text("- strategic\n- social\n")
    policy = deliberation._load_policy()
    assert policy == ["strategic", "social"]
    with pytest.raises(AttributeError):
        deliberation._classify_scope("q", "c", policy)
    with pytest.raises(AttributeError):
        deliberation._filter_models_for_policy({"a": {}}, "operational", policy)


KEYWORDS = {"scope_keywords": {"strategic": ["Roadmap"], "social": ["tweet"], "operational": ["deploy"]}}


@pytest.mark.parametrize("question,context,policy,expected", [
    ("plain", "", {}, "operational"),
    ("SCOPE=SOCIAL please", "", {}, "social"),
    ("scope=strategic", "scope=social", {}, "strategic"),
    ("x", "scope=operational and scope=social", {}, "social"),
    ("scope = strategic", "", {}, "operational"),
    ("noscope=strategicity", "", {}, "strategic"),
    ("deploy the tweet", "", KEYWORDS, "social"),
    ("our ROADMAP", "", KEYWORDS, "strategic"),
    ("redeployment", "", KEYWORDS, "operational"),
    ("anything", "", {"scope_keywords": {"strategic": [""]}}, "strategic"),
    ("scope=social", "", {"scope_keywords": None}, "social"),
    ("tweet", None, {"scope_keywords": {"social": ["none"]}}, "social"),  # a null context reads "None"
])
def test_classify_scope(deliberation, question, context, policy, expected):
    assert deliberation._classify_scope(question, context, policy) == expected


@pytest.mark.parametrize("policy,error", [
    ({"scope_keywords": None}, AttributeError), ({"scope_keywords": {"strategic": None}}, TypeError),
    ({"scope_keywords": {"social": [3]}}, AttributeError),
])
def test_classify_scope_bad_keywords_fail(deliberation, policy, error):
    with pytest.raises(error):
        deliberation._classify_scope("no marker", "", policy)


def test_scope_gate_keeps_order_and_objects(deliberation, caplog):
    caplog.set_level(logging.INFO, logger=LOGGER)
    a, b, c, g = {"allowed_scopes": []}, {"allowed_scopes": "strategic"}, {"allowed_scopes": ["strategic", "security"]}, {}
    models = {"a": a, "Grok": g, "b": b, "c": c}
    policy = {"grok": {"allowed_scopes": ["strategic"]}}
    out = deliberation._filter_models_for_policy(models, "social", policy)
    assert list(out) == ["a", "b"] and out["a"] is a and out["b"] is b
    assert list(models) == ["a", "Grok", "b", "c"]
    assert infos_of(caplog) == [
        "Policy: excluding grok from scope=social deliberation",
        "Scope gate: excluding model 'c' from scope=social (allowed_scopes=['security', 'strategic'])",
    ]
    out = deliberation._filter_models_for_policy(models, "strategic", policy)
    assert list(out) == ["a", "Grok", "b", "c"]


@pytest.mark.parametrize("policy", [{}, {"grok": None}, {"grok": {}}, {"grok": {"allowed_scopes": []}}, {"x": 1}])
def test_scope_gate_without_grok_rule(deliberation, policy):
    models = {"grok": {}, "b": {"allowed_scopes": ("Strategic",)}}
    assert list(deliberation._filter_models_for_policy(models, "operational", policy)) == ["grok"]


def test_scope_gate_errors(deliberation):
    with pytest.raises(TypeError):
        deliberation._filter_models_for_policy({}, "x", {"grok": {"allowed_scopes": None}})
    with pytest.raises(AttributeError):
        deliberation._filter_models_for_policy({"a": "not a map"}, "x", {})
    # One seat alone is decided as in the full panel.
    models = {"a": {"allowed_scopes": {"security"}}, "b": {}}
    for seat in models:
        alone = deliberation._filter_models_for_policy({seat: models[seat]}, "security", {})
        assert (seat in alone) == (seat in deliberation._filter_models_for_policy(models, "security", {}))


LAUNCHER_VARS = ["KESTROW_LAUNCHER", "AI_AGENT", "KESTROW_AGENT_TYPE", "CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT",
                 "CODEX_GOVERNANCE_HOOK", "CODEX_SANDBOX", "GEMINI_GOVERNANCE_HOOK", "GEMINI_CLI",
                 "CURSOR_TRACE_ID", "CURSOR_SESSION_ID", "KESTROW_AUTONOMOUS", "KESTROW_LOOP", "KESTROW_TICK",
                 "KESTROW_DAEMON", "KESTROW_CRON", "KESTROW_PREMIUM_APPROVED"]


@pytest.fixture
def clean_env(monkeypatch):
    for name in LAUNCHER_VARS:
        monkeypatch.delenv(name, raising=False)
    return monkeypatch


@pytest.mark.parametrize("env,expected", [
    ({}, "unknown"),
    ({"KESTROW_LAUNCHER": "  my-bot  "}, "my-bot"),
    ({"KESTROW_LAUNCHER": "   ", "AI_AGENT": "claude-code_2-1-169_agent"}, "claude-code_2-1-169_agent"),
    ({"KESTROW_AGENT_TYPE": "worker", "CLAUDECODE": "1"}, "worker"),
    ({"CLAUDECODE": "0"}, "claude-code"), ({"CLAUDECODE": " "}, "claude-code"), ({"CLAUDECODE": ""}, "unknown"),
    ({"CODEX_SANDBOX": "x", "GEMINI_CLI": "x"}, "codex-cli"), ({"GEMINI_CLI": "x", "CURSOR_TRACE_ID": "x"}, "gemini-cli"),
    ({"CURSOR_SESSION_ID": "x"}, "cursor"),
])
def test_detect_launcher(deliberation, clean_env, env, expected):
    for k, v in env.items():
        clean_env.setenv(k, v)
    assert deliberation._detect_launcher() == expected


@pytest.mark.parametrize("value,expected", [
    ("1", True), ("TRUE", True), ("  Yes ", True), ("on", True), ("Y", True), ("t", True),
    (None, False), ("", False), ("0", False), ("false", False), ("no", False), ("off", False), ("2", False),
    ("enabled", False),
])
def test_env_truthy(deliberation, clean_env, value, expected):
    if value is not None:
        clean_env.setenv("KESTROW_PREMIUM_APPROVED", value)
    assert deliberation._env_truthy("KESTROW_PREMIUM_APPROVED") is expected
    assert deliberation._premium_autonomous_approved() is expected


def test_autonomy_markers(deliberation, clean_env):
    assert deliberation._is_autonomous_launcher() is False
    clean_env.setenv("KESTROW_AUTONOMOUS", "0")
    assert deliberation._is_autonomous_launcher() is False
    clean_env.setenv("KESTROW_LOOP", " On ")
    assert deliberation._is_autonomous_launcher() is True
    clean_env.delenv("KESTROW_LOOP")
    clean_env.setenv("KESTROW_CRON", "yes")
    clean_env.setenv("CURSOR_TRACE_ID", "x")
    assert deliberation._detect_launcher() == "cursor" and deliberation._is_autonomous_launcher() is True


def test_tables(deliberation):
    assert deliberation.PREMIUM_MODEL_PRICING == {"claude-fable-5": (10.0, 50.0)}
    assert list(deliberation._AUTONOMY_ENV_MARKERS) == ["KESTROW_AUTONOMOUS", "KESTROW_LOOP", "KESTROW_TICK",
                                                       "KESTROW_DAEMON", "KESTROW_CRON"]
    assert deliberation._PREMIUM_APPROVAL_ENV == "KESTROW_PREMIUM_APPROVED"
    assert deliberation._TRUTHY == {"1", "true", "yes", "on", "y", "t"}


def test_policy_with_keys_that_are_not_texts(deliberation, policy_file, caplog):
    # YAML reads "on" as True and "2026" as a number: the document stays the host's own dict.
    policy_file.write_text("on: 1\n2026: x\nscope_keywords:\n  social: [tweet]\n  1: [x]\n"
                           "grok:\n  allowed_scopes: [strategic]\n  yes: 2\n")
    policy = deliberation._load_policy()
    assert policy[True] == 1
    assert deliberation._classify_scope("a tweet", "", policy) == "social"
    caplog.set_level(logging.INFO, logger=LOGGER)
    assert list(deliberation._filter_models_for_policy({"grok": {}, "a": {}}, "social", policy)) == ["a"]
    assert infos_of(caplog) == ["Policy: excluding grok from scope=social deliberation"]
