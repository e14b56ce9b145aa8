"""Loading ai.deliberation: what start-up fixes, what it touches, and what it exposes."""
import json
import os
import pathlib
import pwd

import pytest

from conftest import run_python

STARTUP_NAMES = [
    "logger", "_EXECUTOR_REVIEW", "_executor_review_context", "_sentinel", "_is_error_sentinel",
    "_SENTINEL_MAX_CHARS", "_SENTINEL_HINTS", "DELIBERATION_DIR", "MODELS_CONFIG",
    "HOSTED_MODELS_CONFIG", "POLICY_FILE", "PREMIUM_SPEND_FILE", "_BINDING_MEMORY_DIR",
    "_BINDING_VENTURE_ANCHORS", "_BINDING_DECISION_ANCHORS", "_PORTFOLIO_ANCHORS_CONFIG_PATH",
    "_PRIVATE_ANCHORS_CONFIG_PATH", "_PORTFOLIO_ANCHORS_CACHE", "_BINDING_MEMORY_FILE_CACHE",
    "_CONTEXT_FILES_TOTAL_CHARS", "_CONTEXT_FILE_PER_FILE_CHARS", "_CONTEXT_FILES_MAX_COUNT",
    "_PrivateSpaceRefused", "GROK_USAGE_LOG", "DELIBERATE_CLI_TIMEOUT_SECONDS",
    "DELIBERATE_MODEL_TIMEOUT_SECONDS", "_resolve_deliberate_cli_timeout",
    "_resolve_deliberate_model_timeout", "_agy_artifact_review_timeout", "_ATTEST_SCRIPT",
    "_ATTEST_OUT_DIR", "MODEL_AVAILABILITY_FILE", "_AVAILABILITY_LOCK", "_PANEL_STAGE_PREFIX",
    "_PANEL_STAGE_DEFAULT_ROOT",
]

# Prints a JSON report of the start-up values seen in a fresh interpreter.
REPORT = """
import json, os, sys, threading
before = set(os.listdir('/proc/self/fd'))
import ai.deliberation as d
after = set(os.listdir('/proc/self/fd'))
out = {
    'threads': threading.active_count(),
    'tasks': len(os.listdir('/proc/self/task')),
    'new_fds': sorted(after - before),
    'attest': str(d._ATTEST_SCRIPT),
    'models': str(d.MODELS_CONFIG),
    'memory': str(d._BINDING_MEMORY_DIR),
    'availability': d.MODEL_AVAILABILITY_FILE,
    'cli': d.DELIBERATE_CLI_TIMEOUT_SECONDS,
    'model': d.DELIBERATE_MODEL_TIMEOUT_SECONDS,
    'file': d.__file__,
}
print(json.dumps(out))
"""


def startup_report(host_root, home, **env):
    base = {"HOME": str(home), "KESTROW_PRIVATE_ROOT": None,
            "KESTROW_DELIBERATE_CLI_TIMEOUT": None, "KESTROW_DELIBERATE_MODEL_TIMEOUT": None}
    base.update(env)
    r = run_python(host_root, REPORT, env=base)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def tree(path):
    return sorted(str(p.relative_to(path)) for p in pathlib.Path(path).rglob("*"))


def test_import_in_empty_home_touches_nothing_and_starts_no_thread(host_root, tmp_path):
    home = tmp_path / "empty-home"
    home.mkdir()
    report = startup_report(host_root, home)
    assert tree(home) == []
    assert report["threads"] == 1
    assert report["tasks"] == 1
    assert report["new_fds"] == []
    assert report["models"] == str(home / ".kestrow" / "models.json")
    assert report["memory"] == str(home / ".claude" / "projects" / "-root" / "memory")
    assert report["availability"] == str(home) + "/.kestrow/model_availability.json"
    assert pathlib.Path(report["file"]).parent == host_root / "ai"
    assert (report["cli"], report["model"]) == (600, 45)


def test_every_startup_name_is_exposed(host_root, home):
    code = "import json, ai.deliberation as d; print(json.dumps([n for n in %r if not hasattr(d, n)]))" % (
        STARTUP_NAMES,)
    r = run_python(host_root, code, env={"HOME": str(home)})
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout) == []


def test_module_surface_types(host_root, home):
    code = """
    import contextvars, logging, pathlib, json
    import ai.deliberation as d
    print(json.dumps({
        'doc': d.__doc__,
        'logger': d.logger is logging.getLogger('kestrow.deliberation'),
        'handlers': d.logger.handlers == [] and d.logger.level == logging.NOTSET,
        'var': isinstance(d._EXECUTOR_REVIEW, contextvars.ContextVar),
        'var_name': d._EXECUTOR_REVIEW.name,
        'var_default': d._EXECUTOR_REVIEW.get(),
        'paths': all(isinstance(getattr(d, n), pathlib.Path) for n in (
            'DELIBERATION_DIR', 'MODELS_CONFIG', 'HOSTED_MODELS_CONFIG', 'POLICY_FILE',
            'PREMIUM_SPEND_FILE', '_BINDING_MEMORY_DIR', '_PORTFOLIO_ANCHORS_CONFIG_PATH',
            '_PRIVATE_ANCHORS_CONFIG_PATH', 'GROK_USAGE_LOG', '_ATTEST_SCRIPT', '_ATTEST_OUT_DIR')),
        'availability_is_text': type(d.MODEL_AVAILABILITY_FILE) is str,
        'same_file': pathlib.Path(d.MODEL_AVAILABILITY_FILE) == pathlib.Path.home() / '.kestrow' / 'model_availability.json',
        'hints': list(d._SENTINEL_HINTS),
        'hints_tuple': type(d._SENTINEL_HINTS) is tuple,
        'max': d._SENTINEL_MAX_CHARS,
        'per_file': d._CONTEXT_FILE_PER_FILE_CHARS == d._CONTEXT_FILES_TOTAL_CHARS,
        'refused_base': d._PrivateSpaceRefused.__bases__ == (Exception,),
        'refused_doc': d._PrivateSpaceRefused.__doc__,
        'refused_arg': str(d._PrivateSpaceRefused('/x')),
        'caches': [d._PORTFOLIO_ANCHORS_CACHE, d._BINDING_MEMORY_FILE_CACHE],
        'anchors': [sorted(d._BINDING_VENTURE_ANCHORS), sorted(d._BINDING_DECISION_ANCHORS)],
        'stage': [d._PANEL_STAGE_PREFIX, d._PANEL_STAGE_DEFAULT_ROOT],
        'lock': [d._AVAILABILITY_LOCK.acquire(), d._AVAILABILITY_LOCK.acquire(False), d._AVAILABILITY_LOCK.locked()],
    }))
    d._AVAILABILITY_LOCK.release()
    """
    r = run_python(host_root, code, env={"HOME": str(home)})
    assert r.returncode == 0, r.stderr
    got = json.loads(r.stdout)
    for phrase in ("debate", "raw response", "unanimous", "models.json", "OpenAI-compatible",
                   "content-screened", "read-only tools", "whitelisted"):
        assert phrase in got["doc"], phrase
    assert got["logger"] and got["handlers"] and got["var"] and got["paths"]
    assert got["var_name"] == "executor_review" and got["var_default"] is None
    assert got["availability_is_text"] and got["same_file"] and got["hints_tuple"] and got["per_file"]
    assert got["hints"] == ["error", "timed out", "timeout", "unavailable", "not found in path",
                            "skipped under", "quota", "rate limit", "spend limit", "no gcp project",
                            "failed", "denied", "refused", "credit-exhausted", "schema-drift"]
    assert got["max"] == 600
    assert got["refused_base"] and got["refused_doc"] == "The opened file resolves into the private space."
    assert got["refused_arg"] == "/x"
    assert got["caches"] == [None, {}] and got["anchors"] == [[], []]
    assert got["stage"] == ["kestrow-panel-stage-", "/tmp"]
    assert got["lock"] == [True, False, True]


@pytest.mark.parametrize("root, expected", [
    (None, "/home/kestrow/kestrow-private/scripts/attest-deliberation-mvp.js"),
    ("/srv/private", "/srv/private/scripts/attest-deliberation-mvp.js"),
    ("/srv/private/", "/srv/private/scripts/attest-deliberation-mvp.js"),
    ("", "scripts/attest-deliberation-mvp.js"),
    ("~/private", "~/private/scripts/attest-deliberation-mvp.js"),
])
def test_attest_script_from_private_root(host_root, home, root, expected):
    # A relative root is resolved once, against the working folder at start-up.
    got = startup_report(host_root, home, KESTROW_PRIVATE_ROOT=root)["attest"]
    assert got == os.path.join(os.getcwd(), expected)


@pytest.mark.parametrize("value, expected", [
    (None, 600), ("", 600), ("  120  ", 120), ("+30", 30), ("1_000", 1000), ("0", 600),
    ("-5", 600), ("abc", 600), ("1e3", 600), ("90.5", 600), ("1__0", 600), ("_10", 600),
    ("99999999999999999999999", 99999999999999999999999),
])
def test_cli_deadline_from_variable(host_root, home, value, expected):
    assert startup_report(host_root, home, KESTROW_DELIBERATE_CLI_TIMEOUT=value)["cli"] == expected


@pytest.mark.parametrize("value, expected", [
    ("  120 ", 120), ("+30", 30), ("1_000", 1000), ("0", 45), ("-5", 45), ("abc", 45),
    ("1e3", 45), ("90.5", 45),
])
def test_model_deadline_from_variable(host_root, home, value, expected):
    assert startup_report(host_root, home, KESTROW_DELIBERATE_MODEL_TIMEOUT=value)["model"] == expected


@pytest.mark.parametrize("content, expected", [
    ('{"model_timeout_seconds": 300}', 300),
    ('{"model_timeout_seconds": 90.7}', 90),
    ('{"model_timeout_seconds": "60"}', 60),
    ('{"model_timeout_seconds": " 7 "}', 7),
    ('{"model_timeout_seconds": true}', 1),
    ('{"model_timeout_seconds": 0}', 45),
    ('{"model_timeout_seconds": -3}', 45),
    ('{"model_timeout_seconds": null}', 45),
    ('{"model_timeout_seconds": [1]}', 45),
    ('{"model_timeout_seconds": "9.5"}', 45),
    ('{"model_timeout_seconds": Infinity}', 45),
    ('{"model_timeout_seconds": NaN}', 45),
    ('{"model_timeout_seconds": 1e300}', int(1e300)),
    ('{"other": 1}', 45),
    ('[300]', 45),
    ('not json', 45),
    ('', 45),
])
def test_model_deadline_from_file(host_root, home, content, expected):
    (home / ".kestrow").mkdir()
    (home / ".kestrow" / "deliberate_timeouts.json").write_text(content)
    assert startup_report(host_root, home)["model"] == expected


def test_model_deadline_variable_wins_over_file(host_root, home):
    (home / ".kestrow").mkdir()
    (home / ".kestrow" / "deliberate_timeouts.json").write_text('{"model_timeout_seconds": 300}')
    assert startup_report(host_root, home, KESTROW_DELIBERATE_MODEL_TIMEOUT="abc")["model"] == 45
    assert startup_report(host_root, home, KESTROW_DELIBERATE_MODEL_TIMEOUT="   ")["model"] == 300


def test_unreadable_deadlines_file_falls_back(host_root, home):
    (home / ".kestrow" / "deliberate_timeouts.json").mkdir(parents=True)  # a folder in its place
    assert startup_report(host_root, home)["model"] == 45


def test_start_up_values_stay_fixed_and_resolvers_read_again(host_root, home):
    code = """
    import json, os, sys
    import ai.deliberation as d
    first = [d.DELIBERATE_CLI_TIMEOUT_SECONDS, d.DELIBERATE_MODEL_TIMEOUT_SECONDS, str(d._ATTEST_SCRIPT), str(d.MODELS_CONFIG)]
    os.environ['KESTROW_DELIBERATE_CLI_TIMEOUT'] = '5'
    os.environ['KESTROW_DELIBERATE_MODEL_TIMEOUT'] = '7'
    os.environ['KESTROW_PRIVATE_ROOT'] = '/elsewhere'
    os.environ['HOME'] = '/nowhere'
    import ai.deliberation as again
    second = [again.DELIBERATE_CLI_TIMEOUT_SECONDS, again.DELIBERATE_MODEL_TIMEOUT_SECONDS, str(again._ATTEST_SCRIPT), str(again.MODELS_CONFIG)]
    live = [d._resolve_deliberate_cli_timeout(), d._resolve_deliberate_model_timeout(), d._agy_artifact_review_timeout(600)]
    os.environ['KESTROW_DELIBERATE_MODEL_TIMEOUT'] = '1800'
    live.append(d._agy_artifact_review_timeout(600))
    os.environ['KESTROW_DELIBERATE_MODEL_TIMEOUT'] = '100000'
    live.append(d._resolve_deliberate_model_timeout())
    print(json.dumps([first, second, again is d, live]))
    """
    r = run_python(host_root, code, env={"HOME": str(home), "KESTROW_DELIBERATE_CLI_TIMEOUT": None,
                                          "KESTROW_DELIBERATE_MODEL_TIMEOUT": None, "KESTROW_PRIVATE_ROOT": None})
    assert r.returncode == 0, r.stderr
    first, second, same, live = json.loads(r.stdout)
    assert first == second and same
    assert first[:2] == [600, 45]
    assert live == [5, 7, 7, 600, 100000]


def test_artifact_review_deadline_defaults(host_root, home):
    code = "import ai.deliberation as d; print(d._agy_artifact_review_timeout(600), d._agy_artifact_review_timeout(45), d._agy_artifact_review_timeout(30))"
    r = run_python(host_root, code, env={"HOME": str(home), "KESTROW_DELIBERATE_MODEL_TIMEOUT": None})
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["45", "45", "30"]


def test_home_from_user_database_when_unset(host_root):
    report = startup_report(host_root, "unused", HOME=None)
    user_home = pwd.getpwuid(os.getuid()).pw_dir
    assert report["models"] == str(pathlib.Path(user_home) / ".kestrow" / "models.json")


def test_second_import_does_not_run_startup_again(host_root, home):
    code = """
    import os, sys
    import ai.deliberation as d
    os.environ['KESTROW_DELIBERATE_CLI_TIMEOUT'] = '5'
    del sys.modules['ai.deliberation']
    import ai.deliberation as e
    print(d.DELIBERATE_CLI_TIMEOUT_SECONDS, e.DELIBERATE_CLI_TIMEOUT_SECONDS)
    """
    r = run_python(host_root, code, env={"HOME": str(home), "KESTROW_DELIBERATE_CLI_TIMEOUT": None})
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["600", "600"]


def test_artifact_review_deadline_refuses_non_numbers(deliberation):
    with pytest.raises(TypeError):
        deliberation._agy_artifact_review_timeout(None)
    with pytest.raises(TypeError):
        deliberation._agy_artifact_review_timeout("600")


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to take a uid without a user database entry")
def test_no_home_directory_raises_start_ups_own_error(host_root):
    # The real uid has no passwd entry (the effective one stays root so the module file
    # stays readable); without HOME, Python's Path.home() raises RuntimeError, and the
    # loader must see that error rather than pybind11's ImportError.
    uid = next(u for u in range(54321, 64000) if not _has_passwd_entry(u))
    code = f"""
import os, pathlib
os.setresuid({uid}, 0, 0)
def outcome(fn):
    try:
        fn()
    except BaseException as e:
        return type(e).__name__ + ': ' + str(e)
    return 'ok'
print(outcome(pathlib.Path.home))
print(outcome(lambda: __import__('ai.deliberation')))
"""
    r = run_python(host_root, code, env={"HOME": None})
    assert r.returncode == 0, r.stderr
    python_outcome, ours = r.stdout.splitlines()
    assert python_outcome.startswith("RuntimeError: ")
    assert ours == python_outcome


def _has_passwd_entry(uid):
    try:
        pwd.getpwuid(uid)
        return True
    except KeyError:
        return False


@pytest.mark.parametrize("args", [
    {"blocking": False, "timeout": 1}, {"timeout": -2}, {"timeout": -0.5}, {"timeout": float("nan")},
    {"timeout": 1e300}, {"timeout": -1e300}, {"timeout": 9.3e9}, {"timeout": 9223372036.5},
    {"blocking": False}, {"timeout": 0}, {"timeout": 0.01}, {"timeout": 9e9}, {"timeout": -1},
])
def test_availability_lock_acquire_matches_a_python_lock(deliberation, args):
    import threading

    def outcome(lock):
        try:
            got = lock.acquire(**args)
        except (ValueError, OverflowError) as e:
            return type(e).__name__, str(e)
        if got:
            lock.release()
        return got

    assert outcome(deliberation._AVAILABILITY_LOCK) == outcome(threading.Lock())
    assert not deliberation._AVAILABILITY_LOCK.locked()


# Settings, tables and paths in the order start-up defines them (names not bound yet are
# skipped); operations sit between them and are not checked here.
DEFINITION_ORDER = """
logger _EXECUTOR_REVIEW DELIBERATION_DIR MODELS_CONFIG HOSTED_MODELS_CONFIG POLICY_FILE
PREMIUM_SPEND_FILE PREMIUM_MODEL_PRICING _AUTONOMY_ENV_MARKERS _PREMIUM_APPROVAL_ENV _TRUTHY
_SENTINEL_MAX_CHARS _SENTINEL_HINTS _BINDING_MEMORY_DIR _BINDING_VENTURE_ANCHORS
_BINDING_DECISION_ANCHORS _PORTFOLIO_ANCHORS_CONFIG_PATH _PRIVATE_ANCHORS_CONFIG_PATH
_PORTFOLIO_ANCHORS_CACHE _BINDING_MEMORY_FILE_CACHE _CONTEXT_FILES_TOTAL_CHARS
_CONTEXT_FILE_PER_FILE_CHARS _CONTEXT_FILES_MAX_COUNT _PrivateSpaceRefused GROK_USAGE_LOG
_MODERATION_EXPLICIT _MODERATION_VIOLENCE _MODERATION_ILLEGAL _MODERATION_TOS DEFAULT_MODELS
DELIBERATION_TOOL_WHITELIST DELIBERATION_MAX_TOOLS_PER_MODEL_PER_ROUND
DELIBERATION_TOOL_TIMEOUT_SECONDS DELIBERATE_CLI_TIMEOUT_SECONDS DELIBERATE_MODEL_TIMEOUT_SECONDS
_TOOL_REQUEST_RE _TOOL_ARG_RE _ANSI_RE _BANNER_LINE_RE _ASCII_ART_RE
_PROSE_VERDICT_PATTERNS_AGREE _PROSE_VERDICT_PATTERNS_DISAGREE _PROSE_VERDICT_PATTERNS_ABSTAIN
_VERDICT_ANY_RE _QUOTED_SPAN_RE _ATTEST_SCRIPT _ATTEST_OUT_DIR _TRANSIENT_PATTERNS
_PERMANENT_PATTERNS _PANEL_ANSWER_RE _CLI_USAGE_LIMIT_SUBSTRINGS _CLI_INFRA_NOISE_PREFIXES
_SLASH_LOOKALIKES _PATH_STARTERS _LIST_NUMBER _DRIVE_PATH _DEFAULT_IGNORABLE
MODEL_UNAVAILABLE_TTL_SECONDS UNAVAILABLE_HOLD_TRANSIENT_SECONDS UNAVAILABLE_HOLD_QUOTA_MIN_SECONDS
UNAVAILABLE_HOLD_MAX_SECONDS _RETRY_AFTER_RES _UNPARSED_WAIT_RE _ABSOLUTE_RESET_RE
_AUTH_FAILURE_RE _TRANSPORT_FAILURE_RE MODEL_AVAILABILITY_FILE _AVAILABILITY_LOCK
_UNAVAILABLE_MARKERS _QUOTA_WALL_MARKERS _QUOTA_WALL_EXCLUSIONS _NO_TOOLS_PANELIST_PREAMBLE
_READ_ONLY_PANELIST_PREAMBLE _CODEX_READ_ONLY_PANELIST_PREAMBLE _PANEL_STAGE_PREFIX
_PANEL_STAGE_DEFAULT_ROOT _CLI_NO_USABLE_RESPONSE_RE _STR200_BOILERPLATE_PATTERNS
_STR200_SENTENCE_SPLIT _STR200_PUNCT_RE _STR200_WS_RE _STR200_MIN_WORDS _STR200_FUZZY_THRESHOLD
QUORUM_MIN_RESPONDENTS QUORUM_MIN_VENDORS QUORUM_FLOOR_LABEL QUORUM_FAILED_PREFIX
RESPONSE_UNAVAILABLE RESPONSE_NON_SUBSTANTIVE RESPONSE_SUBSTANTIVE _NON_SUBSTANTIVE_MAX_CHARS
_DISCLAIMER_MAX_CHARS _REFUSAL_SCAN_CHARS _REFUSAL_RES _DISCLAIMER_RES _BANNER_RES
""".split()


def test_names_are_defined_in_start_up_order(deliberation):
    names = list(vars(deliberation))
    listed = set(DEFINITION_ORDER)
    assert [n for n in names if n in listed] == [n for n in DEFINITION_ORDER if n in names]
    # The binding comes right after its variable; each resolver right before its setting.
    at = names.index
    assert at("_executor_review_context") == at("_EXECUTOR_REVIEW") + 1
    assert at("_resolve_deliberate_cli_timeout") == at("DELIBERATE_CLI_TIMEOUT_SECONDS") - 1
    assert at("_resolve_deliberate_model_timeout") == at("DELIBERATE_MODEL_TIMEOUT_SECONDS") - 1


def test_import_loads_neither_libcurl_nor_libcrypto(host_root, home):
    # Both are opened by the first call that needs them, not by every import.
    code = """
    import ai.deliberation, json
    maps = open('/proc/self/maps').read()
    print(json.dumps([lib for lib in ('libcurl', 'libcrypto') if lib in maps]))
    """
    r = run_python(host_root, code, env={"HOME": str(home)})
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout) == []


def test_every_pattern_attribute_compiles_in_the_engine(deliberation, probe):
    # The engine compiles its patterns on first use, so a text it could not compile would
    # not show at import: every pattern the module exposes is compiled here instead.
    import re
    found = []
    def visit(v):
        if isinstance(v, re.Pattern):
            found.append(v)
        elif isinstance(v, (list, tuple)):
            for x in v:
                visit(x)
    for name in dir(deliberation):
        visit(getattr(deliberation, name))
    assert len(found) >= 70
    for p in found:
        assert probe.regex_compile_error(p.pattern, p.flags & ~re.UNICODE) is None, p.pattern
