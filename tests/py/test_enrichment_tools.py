"""Tool requests between rounds through the real module: the request grammar (against
Python's re on the same pattern texts), one tool's execution under its deadline, the round
tool phase with its per-seat limit, and the tool results block."""
import json
import logging
import re
import sys
import threading
import time
import types

import pytest

from conftest import ordered, run_python

LOGGER = "kestrow.deliberation"
WHITELIST = ["kestrow_diff", "kestrow_drift_check", "kestrow_gov_health", "kestrow_ledger_context",
             "kestrow_lint", "kestrow_repo_analyze", "kestrow_repo_diagnose", "kestrow_scan"]
REQUEST_PATTERN = r"\[TOOL:\s*(\w+)((?:\s+\w+=\S+)*)\s*\]"
ARG_PATTERN = r"(\w+)=(\S+)"


def reference_parse(text):
    """The grammar as Python's re reads it."""
    out = []
    for m in re.finditer(REQUEST_PATTERN, text, re.IGNORECASE):
        args = {}
        raw = m.group(2).strip()
        if raw:
            for a in re.finditer(ARG_PATTERN, raw):
                args[a.group(1)] = a.group(2)
        out.append({"tool": m.group(1).lower(), "args": args})
    return out


# --- grammar -------------------------------------------------------------------------

def test_patterns_are_the_module_constants(deliberation):
    assert deliberation._TOOL_REQUEST_RE.pattern == REQUEST_PATTERN
    assert deliberation._TOOL_REQUEST_RE.flags == re.compile("", re.IGNORECASE).flags
    assert deliberation._TOOL_ARG_RE.pattern == ARG_PATTERN
    assert deliberation._TOOL_ARG_RE.flags == re.compile("").flags
    assert deliberation.DELIBERATION_TOOL_WHITELIST == frozenset(WHITELIST)
    assert isinstance(deliberation.DELIBERATION_TOOL_WHITELIST, frozenset)
    assert deliberation.DELIBERATION_MAX_TOOLS_PER_MODEL_PER_ROUND == 2
    assert deliberation.DELIBERATION_TOOL_TIMEOUT_SECONDS == 10


GRAMMAR_CASES = [
    ("", []),
    ("no request here [TOOL RESULT: kestrow_lint (requested by grok)] {\"a\": 1}", []),
    ("[TOOL: kestrow_lint]", [("kestrow_lint", {})]),
    ("[tool:kestrow_lint]", [("kestrow_lint", {})]),
    ("[Tool:   Kestrow_Lint   ]", [("kestrow_lint", {})]),
    ("[TOOL: T1 A=B]", [("t1", {"A": "B"})]),
    ("[TOOL: tool_name param1=value1 param2=value2]", [("tool_name", {"param1": "value1", "param2": "value2"})]),
    ("[TOOL: t path=a.yaml spec=b.yaml]", [("t", {"path": "a.yaml", "spec": "b.yaml"})]),
    ("[TOOL: t a=1 a=2 b=3]", [("t", {"a": "2", "b": "3"})]),
    ("[TOOL: t a=1, b=2]", [("t", {"a": "1,", "b": "2"})]),
    ("[TOOL: t a=b=c]", [("t", {"a": "b=c"})]),
    ("[TOOL:\n   kestrow_diff\n\tbase=HEAD~1\n]", [("kestrow_diff", {"base": "HEAD~1"})]),
    ("[TOOL:\u00a0kestrow_scan\u00a0path=src\u00a0]", [("kestrow_scan", {"path": "src"})]),
    ("[TOOL: a][TOOL: b k=v]", [("a", {}), ("b", {"k": "v"})]),
    ("first [TOOL: a x=1] then prose [TOOL: b] end", [("a", {"x": "1"}), ("b", {})]),
    ("[ TOOL: kestrow_lint]", []),
    ("[TOOL kestrow_lint]", []),
    ("[TOOL: kestrow-lint]", []),
    ("[TOOL: kestrow.lint]", []),
    ("[TOOL: t path = a.yaml]", []),
    ("[TOOL: t stray path=a]", []),
    ("[TOOL: t key=] and more text", []),
    ('[TOOL: t q="a b"]', []),
    ("[TOOL: ]", []),
    ("[TOOL: t k=v]followed", [("t", {"k": "v"})]),
    ("[TOOL: t a=x]]", [("t", {"a": "x]"})]),
    ("[TOOL: t a=x]]] tail", [("t", {"a": "x]]"})]),
    ("[TOOL: t a=x] b=y]", [("t", {"a": "x]", "b": "y"})]),
    ("[TOOL: Café clé=Été]", [("café", {"clé": "Été"})]),
    ("[TOOL: 工具 键=值]", [("工具", {"键": "值"})]),
    ("[TOOL: t\u0301 a=1]", []),  # a combining mark is no word character
    ("[TOOL: t\u2003a=1\u3000]", [("t", {"a": "1"})]),
    ("[TOOL: t a=1\u001fb=2]", [("t", {"a": "1", "b": "2"})]),
    ("[TOOL: t a=1\u200bb=2]", [("t", {"a": "1\u200bb=2"})]),  # U+200B is no white space
    ("[TOOL: unclosed a=1 and then [TOOL: kestrow_lint]", [("kestrow_lint", {})]),
]


@pytest.mark.parametrize("text,expected", GRAMMAR_CASES)
def test_grammar_table(deliberation, text, expected):
    got = deliberation._parse_tool_requests(text)
    assert ordered(got) == ordered([{"tool": t, "args": a} for t, a in expected])
    assert ordered(got) == ordered(reference_parse(text))


def test_grammar_matches_python_re_on_generated_replies(deliberation):
    import random
    rnd = random.Random(7)
    pieces = ["[TOOL:", "[tool:", "[TOOL", " ", "\n", "\t", "\u00a0", "\u2028", "k", "K", "é", "_", "1", "=",
              "]", "]]", "[", "x", "-", ".", '"', "a=b", " k=v", "\u0301", "工"]
    for _ in range(400):
        text = "".join(rnd.choice(pieces) for _ in range(rnd.randint(0, 30)))
        assert ordered(deliberation._parse_tool_requests(text)) == ordered(reference_parse(text)), repr(text)


def test_parser_refuses_non_text(deliberation):
    with pytest.raises(TypeError):
        deliberation._parse_tool_requests(None)


# --- one tool's execution -----------------------------------------------------------------

class Server:
    """A stand-in `ai.server` module, installed for one test."""

    def __init__(self, monkeypatch):
        self.module = types.ModuleType("ai.server")
        monkeypatch.setitem(sys.modules, "ai.server", self.module)

    def tool(self, name, fn):
        setattr(self.module, name, fn)
        return fn


@pytest.fixture
def roots(deliberation, monkeypatch):
    """Stand-ins for the private-space services: /secret is private."""
    calls = []

    def in_private_space(path, root_list):
        calls.append((path, root_list))
        return str(path).startswith("/secret")

    monkeypatch.setattr(deliberation, "_private_space_roots", lambda: ["/secret"], raising=False)
    monkeypatch.setattr(deliberation, "_in_private_space", in_private_space, raising=False)
    return calls


@pytest.fixture
def server(monkeypatch, roots):
    return Server(monkeypatch)


def denial_text(name):
    return f"Tool '{name}' is not in the deliberation whitelist. Allowed: " + ", ".join(WHITELIST)


@pytest.mark.parametrize("name", ["Kestrow_lint", "KESTROW_SCAN", "", "tool_name", "os_system", "café"])
def test_names_outside_the_whitelist_are_denied_without_loading_the_server(deliberation, monkeypatch, name):
    monkeypatch.setitem(sys.modules, "ai.server", None)  # would fail if it were imported
    out = deliberation._execute_deliberation_tool(name, {})
    assert ordered(out) == ordered({"status": "denied", "error": denial_text(name)})
    assert out["error"].endswith("kestrow_scan")


def test_ok_outcome_passes_named_text_arguments_and_keeps_none(deliberation, server):
    seen = []
    server.tool("kestrow_lint", lambda **kw: seen.append(kw) or {"violations": 2, "files": ["a.py"]})
    server.tool("kestrow_scan", lambda: None)
    out = deliberation._execute_deliberation_tool("kestrow_lint", {"path": "src", "strict": "yes"})
    assert ordered(out) == ordered({"status": "ok", "result": {"violations": 2, "files": ["a.py"]}})
    assert seen == [{"path": "src", "strict": "yes"}]
    out = deliberation._execute_deliberation_tool("kestrow_scan", {})
    assert list(out.items()) == [("status", "ok"), ("result", None)]


def test_missing_server_module_is_retried_on_the_next_call(deliberation, monkeypatch, roots):
    monkeypatch.setitem(sys.modules, "ai.server", None)
    assert deliberation._execute_deliberation_tool("kestrow_lint", {}) == {
        "status": "error", "error": "Could not import ai.server"}
    module = types.ModuleType("ai.server")
    module.kestrow_lint = lambda: "clean"
    monkeypatch.setitem(sys.modules, "ai.server", module)
    assert deliberation._execute_deliberation_tool("kestrow_lint", {}) == {"status": "ok", "result": "clean"}


def test_missing_or_null_tool_function(deliberation, server):
    server.tool("kestrow_diff", None)
    for name in ("kestrow_gov_health", "kestrow_diff"):
        assert deliberation._execute_deliberation_tool(name, {}) == {
            "status": "error", "error": f"Tool function '{name}' not found in ai.server"}


def test_uncallable_value_and_unknown_argument_are_error_outcomes(deliberation, server):
    server.tool("kestrow_drift_check", 42)
    server.tool("kestrow_lint", lambda path: path)
    out = deliberation._execute_deliberation_tool("kestrow_drift_check", {})
    assert out["status"] == "error"
    assert out["error"] == "Tool 'kestrow_drift_check' raised: 'int' object is not callable"
    out = deliberation._execute_deliberation_tool("kestrow_lint", {"nope": "1"})
    assert out["error"].startswith("Tool 'kestrow_lint' raised: ")
    assert "unexpected keyword argument 'nope'" in out["error"]


@pytest.mark.parametrize("length", [0, 1, 299, 300, 301, 1000])
def test_error_text_is_cut_at_300_characters(deliberation, server, length):
    message = ("é" * length)

    def failing():
        raise ValueError(message)

    server.tool("kestrow_lint", failing)
    out = deliberation._execute_deliberation_tool("kestrow_lint", {})
    assert out == {"status": "error", "error": "Tool 'kestrow_lint' raised: " + message[:300]}


def test_timeout_with_a_short_patched_deadline_leaves_the_worker_running(deliberation, server, monkeypatch):
    monkeypatch.setattr(deliberation, "DELIBERATION_TOOL_TIMEOUT_SECONDS", 0.2)
    started, release, finished = threading.Event(), threading.Event(), threading.Event()
    names = {}

    def slow():
        names["thread"] = threading.current_thread().name
        started.set()
        release.wait(10)
        finished.set()
        return "late"

    server.tool("kestrow_scan", slow)
    t0 = time.monotonic()
    out = deliberation._execute_deliberation_tool("kestrow_scan", {})
    elapsed = time.monotonic() - t0
    assert out == {"status": "timeout", "error": "Tool 'kestrow_scan' timed out after 0.2s"}
    assert elapsed < 5
    assert started.is_set() and not finished.is_set()
    assert names["thread"].startswith("delib-tool")
    release.set()
    assert finished.wait(5)


@pytest.mark.parametrize("exc", [SystemExit(3), KeyboardInterrupt()])
def test_exit_requests_of_a_tool_pass_through(deliberation, server, exc):
    def tool():
        raise exc

    server.tool("kestrow_lint", tool)
    with pytest.raises(type(exc)):
        deliberation._execute_deliberation_tool("kestrow_lint", {})


def test_odd_results_are_kept_json_safe(deliberation, server):
    cyclic = [1]
    cyclic.append(cyclic)
    weird = {(1, 2): "pair", 3: "three", None: "none", True: "yes", 1.5: {"s": {7}}, "b": b"\x00x"}
    server.tool("kestrow_lint", lambda: weird)
    server.tool("kestrow_scan", lambda: cyclic)
    out = deliberation._execute_deliberation_tool("kestrow_lint", {})
    assert out["status"] == "ok"
    # Keys JSON can write keep their kind; a tuple key becomes its text.
    assert ordered(out["result"]) == ordered({"(1, 2)": "pair", 3: "three", None: "none", True: "yes",
                                              1.5: {"s": "{7}"}, "b": "b'\\x00x'"})
    assert [type(k) for k in out["result"]] == [str, int, type(None), bool, float, str]
    json.dumps(out)
    out = deliberation._execute_deliberation_tool("kestrow_scan", {})
    assert out == {"status": "ok", "result": [1, "[1, [...]]"]}
    block = deliberation._format_tool_results_for_context({"grok": [{"tool": "kestrow_scan", "args": {}, "outcome": out}]})
    assert block.endswith('[1, "[1, [...]]"]')


def test_private_space_arguments_are_denied_before_the_tool_runs(deliberation, server, roots):
    ran = []
    server.tool("kestrow_diff", lambda **kw: ran.append(kw) or "diff")
    out = deliberation._execute_deliberation_tool("kestrow_diff", {"base": "HEAD", "path": "/secret/notes.md"})
    assert out == {"status": "denied",
                   "error": "Tool 'kestrow_diff' is denied: argument 'path' lies in the private space"}
    assert ran == []
    assert [c[0] for c in roots] == ["HEAD", "/secret/notes.md"]
    assert deliberation._execute_deliberation_tool("kestrow_diff", {"path": "/srv/ok"}) == {
        "status": "ok", "result": "diff"}


@pytest.mark.parametrize("failure", ["none", "raises", "missing"])
def test_unresolved_private_roots_deny_every_request(deliberation, monkeypatch, failure):
    module = types.ModuleType("ai.server")
    module.kestrow_lint = lambda: pytest.fail("the tool must not run")
    monkeypatch.setitem(sys.modules, "ai.server", module)
    monkeypatch.setattr(deliberation, "_in_private_space", lambda p, r: False, raising=False)
    if failure == "none":
        monkeypatch.setattr(deliberation, "_private_space_roots", lambda: None, raising=False)
    elif failure == "raises":
        monkeypatch.setattr(deliberation, "_private_space_roots", lambda: 1 / 0, raising=False)
    else:
        monkeypatch.delattr(deliberation, "_private_space_roots", raising=False)
    out = deliberation._execute_deliberation_tool("kestrow_lint", {})
    assert out == {"status": "denied",
                   "error": "Tool 'kestrow_lint' is denied: the private space cannot be determined"}


def test_a_membership_test_that_fails_denies(deliberation, server, monkeypatch):
    server.tool("kestrow_lint", lambda **kw: pytest.fail("the tool must not run"))
    monkeypatch.setattr(deliberation, "_in_private_space", lambda p, r: 1 / 0)
    out = deliberation._execute_deliberation_tool("kestrow_lint", {"path": "x"})
    assert out["status"] == "denied"


def test_abandoned_tool_at_interpreter_exit(host_root, home):
    code = """
import sys, time, types
import ai.deliberation as d
server = types.ModuleType("ai.server")
def slow():
    time.sleep(1.5)
    return "late"
server.kestrow_scan = slow
sys.modules["ai.server"] = server
d._private_space_roots = lambda: []
d._in_private_space = lambda p, r: False
d.DELIBERATION_TOOL_TIMEOUT_SECONDS = 0.1
print(d._execute_deliberation_tool("kestrow_scan", {})["status"], flush=True)
"""
    r = run_python(host_root, code, env={"HOME": str(home)}, timeout=30)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "timeout"
    assert "Fatal" not in r.stderr and "terminate" not in r.stderr


# --- the round's tool phase -------------------------------------------------------------

@pytest.fixture
def executed(deliberation, monkeypatch):
    """Every tool request of the round, with a scripted outcome."""
    calls = []

    def execute(tool_name, args):
        calls.append((tool_name, dict(args)))
        return {"status": "ok", "result": f"{tool_name}#{len(calls)}"}

    monkeypatch.setattr(deliberation, "_execute_deliberation_tool", execute)
    return calls


def limit_record(n, limit=2):
    return {"tool": "_limit_exceeded", "args": {},
            "outcome": {"status": "skipped",
                        "error": f"Model requested {n} tools but limit is {limit} per round. "
                                 "Extra requests were skipped."}}


def test_empty_round_runs_nothing(deliberation, executed, caplog):
    with caplog.at_level(logging.INFO, logger=LOGGER):
        assert deliberation._process_tool_requests_for_round({}) == {}
    assert executed == [] and caplog.records == []


@pytest.mark.parametrize("reply,scanned", [
    ("[TOOL: kestrow_lint] and more", True),
    ("[tool: kestrow_lint path=a]", True),
    (" [TOOL: kestrow_lint]", True),
    ("\n[TOOL: kestrow_lint]", True),
    ("[error: claude timed out] [TOOL: kestrow_lint]", False),
    ("[note] see [TOOL: kestrow_lint]", False),
    ("[TOOL: kestrow_lint and prose, then [TOOL: kestrow_scan]", False),
    ("[TOOL RESULT: kestrow_lint (requested by grok)] {} [TOOL: kestrow_scan]", False),
    ("", False),
    ("just prose", False),
])
def test_bracket_rule(deliberation, executed, reply, scanned):
    out = deliberation._process_tool_requests_for_round({"grok": reply})
    assert ("grok" in out) == scanned
    assert bool(executed) == scanned


@pytest.mark.parametrize("n", [2, 3, 5])
def test_limit_record(deliberation, executed, n):
    reply = " ".join(f"[TOOL: kestrow_lint i={i}]" for i in range(n))
    out = deliberation._process_tool_requests_for_round({"codex": reply})
    records = out["codex"]
    assert [r["args"] for r in records[:2]] == [{"i": "0"}, {"i": "1"}]
    assert executed == [("kestrow_lint", {"i": "0"}), ("kestrow_lint", {"i": "1"})]
    if n == 2:
        assert len(records) == 2
    else:
        assert len(records) == 3
        assert ordered(records[2]) == ordered(limit_record(n))
    assert [list(r) for r in records] == [["tool", "args", "outcome"]] * len(records)


def test_a_log_line_before_each_run_denied_ones_included(deliberation, roots, monkeypatch, caplog):
    monkeypatch.setitem(sys.modules, "ai.server", None)
    reply = "[TOOL: os_system cmd=rm] [TOOL: kestrow_lint a=1 b=2] [TOOL: kestrow_scan]"
    with caplog.at_level(logging.INFO, logger=LOGGER):
        out = deliberation._process_tool_requests_for_round({"grok": reply})
    lines = [r.getMessage() for r in caplog.records if r.name == LOGGER]
    assert lines == ["Deliberation tool call: model=grok tool=os_system args={'cmd': 'rm'}",
                     "Deliberation tool call: model=grok tool=kestrow_lint args={'a': '1', 'b': '2'}"]
    records = out["grok"]
    assert records[0]["outcome"] == {"status": "denied", "error": denial_text("os_system")}
    assert records[1]["outcome"] == {"status": "error", "error": "Could not import ai.server"}
    assert ordered(records[2]) == ordered(limit_record(3))


def test_seats_have_their_own_limit_and_keep_map_order(deliberation, executed):
    responses = {"gemini": "[TOOL: kestrow_diff] [TOOL: kestrow_diff]", "grok": "no tools",
                 "codex": "[TOOL: kestrow_scan x=1]"}
    out = deliberation._process_tool_requests_for_round(responses)
    assert list(out) == ["gemini", "codex"]
    assert len(out["gemini"]) == 2 and len(out["codex"]) == 1
    assert executed == [("kestrow_diff", {}), ("kestrow_diff", {}), ("kestrow_scan", {"x": "1"})]


def test_a_changed_limit_is_read_at_use(deliberation, executed, monkeypatch):
    monkeypatch.setattr(deliberation, "DELIBERATION_MAX_TOOLS_PER_MODEL_PER_ROUND", 1)
    out = deliberation._process_tool_requests_for_round({"grok": "[TOOL: a] [TOOL: b]"})
    assert [r["tool"] for r in out["grok"]] == ["a", "_limit_exceeded"]
    assert out["grok"][1]["outcome"]["error"] == ("Model requested 2 tools but limit is 1 per round. "
                                                  "Extra requests were skipped.")


def test_a_slow_tool_does_not_hold_the_next_request(deliberation, server, monkeypatch):
    monkeypatch.setattr(deliberation, "DELIBERATION_TOOL_TIMEOUT_SECONDS", 0.2)
    release = threading.Event()
    server.tool("kestrow_scan", lambda: release.wait(10))
    server.tool("kestrow_lint", lambda: "fast")
    t0 = time.monotonic()
    out = deliberation._process_tool_requests_for_round({"grok": "[TOOL: kestrow_scan] [TOOL: kestrow_lint]"})
    assert time.monotonic() - t0 < 5
    release.set()
    assert [r["outcome"]["status"] for r in out["grok"]] == ["timeout", "ok"]


# --- the tool results block --------------------------------------------------------------

def rec(tool, outcome):
    return {"tool": tool, "args": {"ignored": "x"}, "outcome": outcome}


def test_block_of_nothing_is_empty(deliberation):
    assert deliberation._format_tool_results_for_context({}) == ""
    assert deliberation._format_tool_results_for_context(None) == ""
    assert deliberation._format_tool_results_for_context({"grok": []}) == "## Tool Results from Previous Round"
    odd = {"grok": [rec("t", {"status": "OK", "result": 1}), rec("t", {"result": 1})]}
    assert deliberation._format_tool_results_for_context(odd) == "## Tool Results from Previous Round"


def test_block_lines(deliberation):
    results = {
        "grok": [rec("kestrow_lint", {"status": "ok", "result": {"violations": 2}}),
                 rec("kestrow_scan", {"status": "ok", "result": "line1\nCafé \U0001f600 \"q\" \\"})],
        "codex": [rec("kestrow_scan", {"status": "timeout", "error": "Tool 'kestrow_scan' timed out after 10s"}),
                  rec("kestrow_diff", {"status": "error"}),
                  rec("kestrow_lint", {"status": "ok", "result": None}),
                  rec("_limit_exceeded", limit_record(3)["outcome"]),
                  rec("x", {"status": "denied", "error": "two\nlines"})],
    }
    assert deliberation._format_tool_results_for_context(results) == "\n".join([
        "## Tool Results from Previous Round",
        '[TOOL RESULT: kestrow_lint (requested by grok)] {"violations": 2}',
        '[TOOL RESULT: kestrow_scan (requested by grok)] "line1\\nCaf\\u00e9 \\ud83d\\ude00 \\"q\\" \\\\"',
        "[TOOL RESULT: kestrow_scan (requested by codex)] ERROR: Tool 'kestrow_scan' timed out after 10s",
        "[TOOL RESULT: kestrow_diff (requested by codex)] ERROR: unknown error",
        "[TOOL RESULT: kestrow_lint (requested by codex)] null",
        "[TOOL RESULT: _limit_exceeded (requested by codex)] ERROR: Model requested 3 tools but limit is 2 per "
        "round. Extra requests were skipped.",
        "[TOOL RESULT: x (requested by codex)] ERROR: two\nlines",
    ])


@pytest.mark.parametrize("result", [
    {"n": 1.5, "inf": float("inf"), "nan": float("nan"), "big": 10 ** 30, "t": (1, "a"), "ok": True},
    ["é", "\x7f", "\x01", "\t\b\f\r"],
    {"s": {3}},
])
def test_result_text_is_json_dumps_with_the_str_fallback(deliberation, result):
    block = deliberation._format_tool_results_for_context({"s": [rec("t", {"status": "ok", "result": result})]})
    assert block.split("\n", 1)[1] == "[TOOL RESULT: t (requested by s)] " + json.dumps(result, default=str)


@pytest.mark.parametrize("length,shown", [(2000, 2000), (2001, 2014), (5000, 2014)])
def test_result_cut_after_2000_characters(deliberation, length, shown):
    result = "x" * (length - 2)  # the quotes make it `length` characters of JSON
    block = deliberation._format_tool_results_for_context({"s": [rec("t", {"status": "ok", "result": result})]})
    text = block.split("] ", 1)[1]
    assert len(text) == shown
    if length > 2000:
        assert text == json.dumps(result)[:2000] + "...(truncated)"


def test_records_without_their_keys_fail(deliberation):
    with pytest.raises(KeyError):
        deliberation._format_tool_results_for_context({"s": [{"tool": "t"}]})
    with pytest.raises(KeyError):
        deliberation._format_tool_results_for_context({"s": [{"tool": "t", "outcome": {"status": "ok"}}]})
