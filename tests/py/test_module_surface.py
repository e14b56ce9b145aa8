"""The module as a host developer meets it: signatures, help(), docstrings, the type stub and
the README's first call."""
import ast
import inspect
import json
import pathlib
import pickle
import pydoc
import re
import shutil
import subprocess

import pytest

from conftest import BUILD, ROOT, run_python

STUB = ROOT / "src" / "python" / "deliberation.pyi"

# Every function of the module with the parameters its documentation gives.
SIGNATURES = {
    # start-up, sentinels, deadlines
    "_executor_review_context": "(review)",
    "_sentinel": "(message=None)",  # "it may be absent": an omitted message counts as empty
    "_is_error_sentinel": "(response)",
    "_resolve_deliberate_cli_timeout": "()",
    "_resolve_deliberate_model_timeout": "()",
    "_agy_artifact_review_timeout": "(cli_timeout)",
    # registry
    "_load_hosted_models": "()",
    "_moderate_content": "(question, context='')",
    "get_models_config": "(allow_hosted_fallback=True)",
    "configure_models": "()",
    "get_deliberation_status": "()",
    # command-line seats, retry, path-line guard
    "_looks_like_panel_answer": "(low)",
    "_classify_cli_result": "(result, cli_command)",
    "_call_cli": "(prompt, system_prompt='', cli_path='', cli_command='codex', model='', no_path_access=False, "
                 "images=None)",
    "_scrub_cli_output": "(raw, source='')",
    "_classify_call_result": "(response)",
    "_log_retry_attempt": "(record)",
    "_call_cli_with_retry": "(prompt, system_prompt='', cli_path='', cli_command='codex', max_attempts=3, "
                            "backoff_base=2.0, model='', no_path_access=False, images=None)",
    "has_path_line": "(*texts)",
    "_path_line_head": "(line)",
    "_invisible": "(ch)",
    "_provider_request_scrub": "(*texts)",
    # availability
    "_vendor_for_model": "(model_id, model_config=None)",
    "_is_local_cli_timeout": "(out)",
    "_is_cli_no_usable_response": "(out)",
    "_is_unavailable_error": "(out)",
    "_is_quota_wall_error": "(out)",
    "classify_unavailability": "(out)",
    "_parsed_provider_wait": "(out)",
    "unavailable_hold_seconds": "(out)",
    "_availability_cache_key": "(model_id, model)",
    "_account_route_cache_key": "(route_key)",
    "_read_availability_cache": "()",
    "_update_availability_cache": "(mutate)",
    "_write_availability_cache": "(cache)",
    "_is_model_unavailable_cached": "(model_id, model)",
    "_mark_model_unavailable": "(model_id, model, hold_seconds=None)",
    "_mark_model_available": "(model_id, model)",
    "_account_route_key": "(model_id, config=None)",
    "_google_cli_quota_group": "(model_id, config=None)",
    "_get_account_route_unavailable_until": "(route_key)",
    "_is_account_route_unavailable_cached": "(route_key)",
    "_mark_account_route_unavailable": "(route_key, hold_seconds=None)",
    "_mark_account_route_available": "(route_key)",
    "model_availability_status": "(configs=None, now=None)",
    # context files, private space, file-reading seats, media, staging
    "_valid_private_root": "(root)",
    "_within_dir": "(child, parent)",
    "_private_space_roots": "()",
    "_in_private_space": "(path, roots)",
    "_read_context_source": "(path, roots)",
    "_coerce_context_files": "(context_files)",
    "_prepare_context_files": "(context_files)",
    "_build_context_files_block": "(context_files)",
    "_is_codex_seat": "(config)",
    "_file_capable_panelist": "(config)",
    "_seat_context_prompt": "(prompt, block, evidence, config)",
    "_seat_read_failure": "(response)",
    "_redact_file_seat_response": "(response, config, evidence)",
    "_attach_media_to_seats": "(enabled, pack, media_mod)",
    "_seat_media": "(config)",
    "_seat_media_dir": "(config)",
    "_seat_media_images": "(config)",
    "_seat_media_prompt": "(prompt, config)",
    "_agy_media_settings": "(media_dir)",
    "_panel_stage_root": "()",
    "_is_panel_stage_path": "(path)",
    "_seat_run_as_user": "(config)",
    "_stage_context_files_for_seat": "(evidence, run_as)",
    "_cleanup_panel_stage": "(stage_dir)",
    "_seat_context_prompt_staged": "(prompt, block, evidence, config)",
    "_staged_context_text": "(item, private_roots, pii)",
    # seat calls
    "_call_model": "(model_id, config, prompt, system_prompt='', direct_api=False, max_tokens=4096, "
                   "allow_mcp=False, panelist_mode=True, api_limits=None)",
    "_call_model_single": "(model_id, config, prompt, system_prompt='', direct_api=False, max_tokens=4096, "
                          "allow_mcp=False, model_override='', api_limits=None)",
    "_call_model_bounded": "(model_id, config, prompt, system_prompt='', **kwargs)",
    "_agy_no_path_access_error": "(cli_path)",
    "_cli_seat_failure_detail": "(diagnostics)",
    "_bounded_api_error": "(exc)",
    "_validate_api_limits": "(config, limits, direct_api, allow_mcp, max_tokens)",
    "_call_api_with_limits": "(model_id, config, prompt, system_prompt, *, direct_api, max_tokens, allow_mcp, "
                             "api_limits, _executor_isolated=False)",
    "_bounded_api_stdin_worker": "()",
    "_bounded_api_worker": "(model_id, config, prompt, system_prompt, max_tokens, limits)",
    # verdicts, grades, quorum
    "classify_response": "(response)",
    "response_is_substantive": "(response)",
    "_is_free_cli_backend": "(config)",
    "_auth_path_key": "(model_id, config)",
    "_distinct_auth_paths": "(model_ids, configs)",
    "_fallback_tier": "(config)",
    "_verdict_tails": "(response_text)",
    "_round_vote": "(response_text)",
    "_extract_stance_relaxed": "(response_text)",
    "_quorum_is_error_response": "(response)",
    "_compute_quorum": "(round1_responses, enabled_models, require_stance=False)",
    "_quorum_satisfied": "(active_ids, configs, floor)",
    "_apply_quorum_floor": "(transcript, enabled_models)",
    "_fire_quorum_loss_alerts": "(transcript, quorum)",
    "_quorum_alerts_suppressed": "()",
    # policy, premium spend, tiebreak, backfill budget
    "_load_policy": "()",
    "_classify_scope": "(question, context, policy)",
    "_filter_models_for_policy": "(enabled_models, scope, policy)",
    "_detect_launcher": "()",
    "_env_truthy": "(name)",
    "_is_autonomous_launcher": "()",
    "_premium_autonomous_approved": "()",
    "_is_premium_model": "(config)",
    "_premium_requires_approval": "(config)",
    "_premium_pricing_for": "(config)",
    "_estimate_premium_cost_usd": "(config, input_tokens, output_tokens)",
    "_plan_free_active": "(config, now=None)",
    "_record_premium_spend": "(model_id, config, scope, launcher, est_input_tokens, est_output_tokens, now=None)",
    "_read_premium_month_to_date": "(model_id, now=None)",
    "_log_premium_spend_from_timing": "(enabled_models, timing, scope, launcher)",
    "_apply_premium_cost_gate": "(enabled_models, scope, launcher, now=None)",
    "_premium_models_dropped_out_of_scope": "(pre_filter_models, post_filter_models, scope)",
    "_log_grok_usage": "(record)",
    "_backfill_spend_snapshot": "()",
    "_entry_day": "(record)",
    "_reserve_backfill_calls": "(seats)",
    "_grok_in_panel": "(enabled_models)",
    "_tally_agree": "(verdicts)",
    "_tally_disagree": "(verdicts)",
    "_split_lines": "(final_verdicts)",
    "_maybe_grok_tiebreak": "(transcript, question, context, scope, final_verdicts, enabled_models, "
                            "tiebreaker_policy)",
    # enrichment
    "_parse_tool_requests": "(response_text)",
    "_execute_deliberation_tool": "(tool_name, args)",
    "_process_tool_requests_for_round": "(round_responses)",
    "_format_tool_results_for_context": "(tool_results)",
    "_gather_tool_context": "()",
    "_load_portfolio_anchors": "()",
    "_binding_memory_enabled": "()",
    "_extract_binding_anchors": "(question, context)",
    "_load_one_feedback_memo": "(fp, max_body_chars=800)",
    "_load_binding_feedback_memories": "(question, context, memory_dir=None, max_memories=8, max_body_chars=800)",
    "_build_binding_decisions_block": "(memories)",
    # finalization, solos lock, claims attribution
    "_str200_split_sentences": "(text)",
    "_str200_is_boilerplate": "(sentence)",
    "_str200_normalize": "(text)",
    "_str200_attribute_claims": "(final_responses, round1_responses)",
    "_str200_lock_solos": "(*, deliberation_id, started_at, question, round1_responses, save_path)",
    "_auto_attest_transcript": "(transcript_path)",
    # engine_named_path: the engine's own flag for names it chose (created exclusively)
    "_finalize_deliberation_for_tier": "(transcript, save_path, do_supabase_sync=True, *, engine_named_path=False)",
    # engine
    "deliberate": "(question, context='', max_rounds=3, mode='dialogue', require_unanimous=True, save_path=None, "
                  "allow_mcp=False, scope='', context_files=None, no_path_access=False, session_mode=None, "
                  "models=None, session_options=None, exclude_seats=None, media_files=None, media_controls=False)",
    "_deliberate_impl": "(question, context='', max_rounds=3, mode='dialogue', require_unanimous=True, "
                        "save_path=None, allow_mcp=False, scope='', context_files=None, no_path_access=False, "
                        "session_mode=None, models=None, session_options=None, exclude_seats=None, _media=None, "
                        "_media_mod=None)",
    "_single_model_deliberate": "(question, context, model_id, model_config, max_rounds=3, save_path=None, "
                                "context_file_evidence=None, media_evidence=None, *, _engine_named_path=False)",
    "_attach_api_file_tools": "(seats, *args, **kwargs)",
}

HOST_FACING = ["deliberate", "configure_models", "get_models_config", "get_deliberation_status",
               "model_availability_status", "_call_model", "_call_model_single", "_call_model_bounded",
               "_call_cli_with_retry"]


def module_functions(d):
    return {k: v for k, v in vars(d).items() if inspect.isbuiltin(v)}


def test_every_function_answers_with_its_documented_signature(deliberation):
    functions = module_functions(deliberation)
    assert sorted(functions) == sorted(SIGNATURES)
    got = {name: str(inspect.signature(f)) for name, f in functions.items()}
    assert {k: v for k, v in got.items() if v != SIGNATURES[k]} == {}


def binding_parameters(f):
    """The parameters the binding itself checks, read from its refusal of an unknown keyword."""
    with pytest.raises(TypeError) as refused:
        f(__no_such_argument__=1)
    text = str(refused.value)
    assert "incompatible function arguments" in text
    listed = re.search(r"1\. \((.*)\) -> ", text).group(1)
    params = []
    for item in filter(None, listed.split(", ")):
        if item == "*":
            params.append(("*", None))
        elif item.startswith("**"):
            params.append(("**", None))
        elif item.startswith("*"):
            params.append(("*args", None))
        else:
            m = re.fullmatch(r"(\w+): [\w.]+(?: = (.*))?", item)
            params.append((m.group(1), m.group(2)))
    return params


def signature_parameters(f):
    params, star_seen = [], False
    for p in inspect.signature(f).parameters.values():
        if p.kind is p.KEYWORD_ONLY and not star_seen:
            params.append(("*", None))
        if p.kind is p.VAR_POSITIONAL:
            params.append(("*args", None))  # the binding names every one "args"
            star_seen = True
        elif p.kind is p.VAR_KEYWORD:
            params.append(("**", None))
        else:
            star_seen = star_seen or p.kind is p.KEYWORD_ONLY
            params.append((p.name, None if p.default is p.empty else repr(p.default)))
    return params


def test_signatures_agree_with_what_the_binding_accepts(deliberation):
    mismatched = {}
    for name, f in module_functions(deliberation).items():
        if binding_parameters(f) != signature_parameters(f):
            mismatched[name] = (binding_parameters(f), signature_parameters(f))
    assert mismatched == {}


# (function, args, kwargs): side-effect-free calls, accepted or refused alike by bind() and the call.
BIND_CASES = [
    ("_sentinel", (), {}),
    ("_sentinel", ("x",), {}),
    ("_sentinel", (), {"message": "x"}),
    ("_sentinel", ("x", "y"), {}),
    ("_vendor_for_model", ("claude",), {}),
    ("_vendor_for_model", (), {"model_id": "gpt-5", "model_config": None}),
    ("_vendor_for_model", ("claude",), {"config": {}}),
    ("has_path_line", (), {}),
    ("has_path_line", ("a", "b", "c"), {}),
    ("has_path_line", (), {"texts": "a"}),
    ("_str200_lock_solos", ("id", "t", "q", {}, None), {}),
    ("_moderate_content", ("q",), {}),
    ("_moderate_content", ("q", "c", "extra"), {}),
    ("_attach_api_file_tools", ({}, 1, 2), {"policy": None}),
    ("_attach_api_file_tools", (), {"policy": None}),
    ("_split_lines", (), {"final_verdicts": {"a": "agree"}}),
    ("_tally_agree", (["agree", "x"],), {}),
    ("unavailable_hold_seconds", (), {}),
]


@pytest.mark.parametrize("name,args,kwargs", BIND_CASES, ids=[f"{c[0]}-{i}" for i, c in enumerate(BIND_CASES)])
def test_bind_accepts_exactly_the_calls_the_module_accepts(deliberation, name, args, kwargs):
    f = getattr(deliberation, name)
    try:
        inspect.signature(f).bind(*args, **kwargs)
        binds = True
    except TypeError:
        binds = False
    try:
        f(*args, **kwargs)
        accepted = True
    except TypeError as e:
        assert "incompatible function arguments" in str(e)
        accepted = False
    assert binds == accepted


def test_functions_belong_to_the_module_as_in_pure_python(deliberation):
    for name, f in module_functions(deliberation).items():
        assert f.__self__ is deliberation and f.__module__ == "ai.deliberation" and f.__qualname__ == name
        assert pickle.loads(pickle.dumps(f)) is f
        assert f.__doc__ and f.__doc__.strip(), name
    # A call goes through unchanged: results, host objects and the binding's own refusals.
    assert deliberation._sentinel("no hint here") == "[error: no hint here]"
    seats = {"a": {"enabled": True}}
    assert deliberation._attach_api_file_tools(seats, 1, x=2)[0] is seats
    with pytest.raises(TypeError, match="incompatible function arguments"):
        deliberation._str200_lock_solos("positional")


def test_help_reads_as_a_python_modules_help(deliberation):
    text = pydoc.render_doc(deliberation, renderer=pydoc.plaintext)
    assert "PyCapsule" not in text and "pybind11" not in text and "-> object" not in text
    assert "ai.deliberation - Multi-model deliberation engine." in text
    functions = text.split("\nFUNCTIONS\n")[1].split("\nDATA\n")[0]
    listed = re.findall(r"^    (\w+)\(", functions, re.M)
    assert listed == sorted(n for n in SIGNATURES if not n.startswith("_"))
    assert "    deliberate(question, context='', max_rounds=3," in functions
    one = pydoc.render_doc(deliberation.deliberate, renderer=pydoc.plaintext)
    head = one.split("\n")[:3]
    assert head[0] == "Python Library Documentation: built-in function deliberate in module ai.deliberation"
    assert head[2].startswith("deliberate(question, context='',") and "method of" not in head[2]


def test_host_facing_entries_explain_arguments_and_results(deliberation):
    for name in HOST_FACING:
        doc = getattr(deliberation, name).__doc__
        first, _, rest = doc.partition("\n")
        assert first.endswith(".") and len(first) <= 79, name
        for p in inspect.signature(getattr(deliberation, name)).parameters.values():
            if p.kind not in (p.VAR_POSITIONAL, p.VAR_KEYWORD):
                assert re.search(rf"\b{p.name}\b", rest), (name, p.name)
    doc = deliberation.deliberate.__doc__
    for key in ("final_verdict", "quorum", "saved_to", "'error'", "rounds", "models_used"):
        assert key in doc


# --- the type stub ------------------------------------------------------------------------------

def stub_tree():
    return ast.parse(STUB.read_text())


def typed_dict_names(tree):
    names = set()
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and any(isinstance(b, ast.Name) and (b.id == "TypedDict" or b.id in names)
                                                  for b in node.bases):
            names.add(node.name)
    return names


def stub_names():
    """The stub's module attributes: all but the records for type checkers (TypedDicts, TypeAliases)."""
    tree = stub_tree()
    records = typed_dict_names(tree)
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)) and node.name not in records:
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and not (isinstance(node.annotation, ast.Name)
                                                      and node.annotation.id == "TypeAlias"):
            names.add(node.target.id)
    return names


def test_stub_names_are_the_modules_names(deliberation):
    module_names = {k for k in vars(deliberation) if not k.startswith("__")}
    assert sorted(stub_names() - module_names) == [] and sorted(module_names - stub_names()) == []


def test_stub_functions_have_the_modules_parameters(deliberation):
    differing = {}
    for node in stub_tree().body:
        if not isinstance(node, ast.FunctionDef):
            continue
        a = node.args
        positional = [(p.arg, None) for p in a.args]
        for i, default in enumerate(reversed(a.defaults), 1):
            positional[-i] = (positional[-i][0], repr(ast.literal_eval(default)))
        params = positional
        if a.vararg:
            params.append(("*args", None))
        elif a.kwonlyargs:
            params.append(("*", None))
        for p, default in zip(a.kwonlyargs, a.kw_defaults):
            params.append((p.arg, None if default is None else repr(ast.literal_eval(default))))
        if a.kwarg:
            params.append(("**", None))
        want = signature_parameters(getattr(deliberation, node.name))
        if params != want:
            differing[node.name] = (params, want)
    assert differing == {}


HOST_FILE = '''
import logging
from typing import Any

import ai.deliberation as d

logging.getLogger("kestrow.deliberation").setLevel(logging.INFO)
result = d.deliberate("Ship it?", context="load tests passed", max_rounds=2, models=["claude", "codex"])
if "error" in result:
    print(result["error"])
else:
    print(result["final_verdict"], result["quorum"]["met"], result["saved_to"])
overview: d.ModelsOverview = d.configure_models()
seats: list[str] = overview["configured_models"]
status = d.get_deliberation_status()
mode: str = status["mode"]
report = d.model_availability_status(now=0.0)
held: list[str] = [k for k, v in report["models"].items() if v["unavailable"]]
panel = d.get_models_config(allow_hosted_fallback=False)
reply: str = d._call_model("claude", panel["claude"], "hi", max_tokens=10)
quorum: d.QuorumRecord = d._compute_quorum({"a": "VERDICT: AGREE"}, panel, require_stance=True)
with d._executor_review_context(object()):
    pass
timeout: int = d.DELIBERATE_MODEL_TIMEOUT_SECONDS
'''

MISUSE_FILE = '''
import ai.deliberation as d

d.deliberate(question="q", rounds=3)
d.configure_models()["configured"]
n: int = d.get_deliberation_status()["mode"]
d._str200_lock_solos("id", "t", "q", {}, None)
'''


def test_type_checker_reads_the_stub_beside_the_module(tmp_path):
    mypy = shutil.which("mypy")
    if not mypy:
        pytest.skip("mypy is not installed (Debian package mypy)")
    (tmp_path / "ai").mkdir()
    (tmp_path / "ai" / "__init__.py").write_text("")
    shutil.copy(STUB, tmp_path / "ai" / "deliberation.pyi")
    (tmp_path / "host.py").write_text(HOST_FILE)
    (tmp_path / "misuse.py").write_text(MISUSE_FILE)
    done = subprocess.run([mypy, "--strict", "--no-incremental", "--cache-dir", "/dev/null", "--python-version",
                           "3.11", "ai/deliberation.pyi", "host.py", "misuse.py"],
                          cwd=tmp_path, capture_output=True, text=True, timeout=240)
    errors = [line for line in done.stdout.splitlines() if ": error:" in line]
    assert [e for e in errors if not e.startswith("misuse.py:")] == [], done.stdout
    assert sorted({int(e.split(":")[1]) for e in errors}) == [4, 5, 6, 7], done.stdout


def test_install_puts_the_stub_beside_the_module(tmp_path):
    done = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(tmp_path)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    installed = sorted(p.name for p in (tmp_path / "ai").iterdir())
    assert "deliberation.pyi" in installed and any(n.startswith("deliberation.cpython") for n in installed)
    assert (tmp_path / "ai" / "deliberation.pyi").read_text() == STUB.read_text()


# --- the README's first call ----------------------------------------------------------------------

def readme_host_example():
    readme = (ROOT / "README.md").read_text()
    section = readme.split("## Installing into a host", 1)[1].split("\n## ", 1)[0]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_readme_first_call_runs_against_the_demo_panel(host_root, tmp_path):
    # The demo panel as a host's models file: three stand-in command-line seats of three vendors.
    seats = ROOT / "demo" / "seats"
    registry = {seat: {"name": name + " (demo)", "enabled": True, "backend": "cli", "format": "codex_cli",
                       "cli_command": "codex", "codex_path": str(seats / (seat + "-demo")), "model": seat + "-demo"}
                for seat, name in (("claude", "Claude"), ("codex", "Codex"), ("gemini", "Gemini"))}
    home = tmp_path / "home"
    (home / ".kestrow").mkdir(parents=True)
    (home / ".kestrow" / "models.json").write_text(json.dumps(registry))
    done = run_python(host_root, readme_host_example(), env={"HOME": str(home)}, timeout=120, cwd=str(tmp_path))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "UNANIMOUS AGREEMENT"
    assert lines[1] == "quorum met: True - 3 seats, 3 vendors"
    saved = pathlib.Path(lines[2].removeprefix("transcript: "))
    assert saved.parent == home / ".kestrow" / "deliberations" and saved.exists()
    assert "kestrow.deliberation" in done.stderr  # the engine's log lines reach the host's handler
    # The same example tells a refusal from a transcript.
    refused = run_python(host_root, readme_host_example().replace('context="', 'no_path_access=True, context="/etc/passwd\\n'),
                         env={"HOME": str(home)}, timeout=60, cwd=str(tmp_path))
    assert refused.returncode == 0, refused.stderr
    assert refused.stdout == "refused: path line refused\n"
