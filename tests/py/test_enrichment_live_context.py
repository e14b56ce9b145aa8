"""The live project context through the real module: the host's ledger and governance
stand-ins, the model registry, and the real git in a temporary working folder."""
import os
import shutil
import subprocess
import sys
import time
import types

import pytest

GIT = shutil.which("git", path="/usr/bin:/bin")


@pytest.fixture
def sources(deliberation, monkeypatch, tmp_path):
    """No source answers until a test switches one on; the working folder is empty."""
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    monkeypatch.setitem(sys.modules, "ai.ledger_manager", None)
    monkeypatch.setitem(sys.modules, "ai.governance", None)
    monkeypatch.setattr(deliberation, "get_models_config", lambda: 1 / 0)
    empty_bin = tmp_path / "empty-bin"
    empty_bin.mkdir()
    monkeypatch.setenv("PATH", str(empty_bin))

    class Sources:
        folder = work

        def ledger(self, summary):
            m = types.ModuleType("ai.ledger_manager")
            m.get_context = summary if callable(summary) else (lambda: summary)
            monkeypatch.setitem(sys.modules, "ai.ledger_manager", m)

        def governance(self):
            m = types.ModuleType("ai.governance")
            m.govern = lambda *a, **k: None
            monkeypatch.setitem(sys.modules, "ai.governance", m)

        def models(self, registry):
            monkeypatch.setattr(deliberation, "get_models_config", lambda: registry)

        def git(self, folder=None):
            monkeypatch.setenv("PATH", str(folder) if folder else os.path.dirname(GIT))

    return Sources()


def test_no_source_answers(deliberation, sources):
    assert deliberation._gather_tool_context() == ""


LEDGER_CASES = [
    ({}, "**Ledger**: No open items."),
    ({"open_items": 0, "next_up": [{"id": 1, "title": "x"}]}, "**Ledger**: No open items."),
    ({"open_items": -3}, "**Ledger**: No open items."),
    ({"open_items": None}, None),
    ({"open_items": "5"}, None),
    ({"open_items": 2}, "**Ledger**: 2 open items. Top: "),
    ({"open_items": 2, "next_up": []}, "**Ledger**: 2 open items. Top: "),
    ({"open_items": 1, "next_up": None}, None),
    ({"open_items": 1, "next_up": {"id": 1}}, None),
    ({"open_items": 1, "next_up": ["LED-1"]}, None),
    ({"open_items": 1, "next_up": [{"id": "a", "title": None}]}, None),
    ({"open_items": 1, "next_up": [{"id": "a", "title": 3}]}, None),
    ({"open_items": 12, "next_up": [{"id": "LED-1", "title": "T" * 41}, {"title": "no id"}]},
     "**Ledger**: 12 open items. Top: LED-1 (" + "T" * 40 + "),  (no id)"),
    ({"open_items": 5, "next_up": [{"id": i, "title": f"t{i}"} for i in range(5)]},
     "**Ledger**: 5 open items. Top: 0 (t0), 1 (t1), 2 (t2)"),
    ({"open_items": 1, "next_up": [{"id": "x"}, {"id": "y"}, {"id": "z"}, "fourth is never read"]},
     "**Ledger**: 1 open items. Top: x (), y (), z ()"),
]


@pytest.mark.parametrize("summary,line", LEDGER_CASES)
def test_ledger_line(deliberation, sources, summary, line):
    sources.ledger(summary)
    assert deliberation._gather_tool_context() == (line or "")


def test_ledger_that_raises_or_answers_no_map(deliberation, sources):
    sources.ledger(lambda: 1 / 0)
    assert deliberation._gather_tool_context() == ""
    sources.ledger(lambda: ["not", "a", "map"])
    assert deliberation._gather_tool_context() == ""


@pytest.mark.parametrize("layout,line", [
    (None, None),
    ("file", None),
    ("empty", "**Governance**: initialized=True, policies=False, ledger=False"),
    ("swapped", "**Governance**: initialized=True, policies=False, ledger=False"),
    ("full", "**Governance**: initialized=True, policies=True, ledger=True"),
])
def test_governance_line(deliberation, sources, layout, line):
    folder = sources.folder / ".kestrow"
    if layout == "file":
        folder.write_text("x")
    elif layout:
        folder.mkdir()
        if layout == "swapped":
            (folder / "policies.yml").mkdir()
            (folder / "ledger").write_text("")
        if layout == "full":
            (folder / "policies.yml").write_text("")
            (folder / "ledger").mkdir()
    sources.governance()
    assert deliberation._gather_tool_context() == (line or "")


def test_governance_needs_the_host_module_and_follows_the_working_folder(deliberation, sources, monkeypatch,
                                                                        tmp_path):
    (sources.folder / ".kestrow").mkdir()
    assert deliberation._gather_tool_context() == ""
    sources.governance()
    assert deliberation._gather_tool_context().startswith("**Governance**: initialized=True")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.chdir(elsewhere)
    assert deliberation._gather_tool_context() == ""


@pytest.mark.parametrize("registry,line", [
    ({}, "**Models**: 0 enabled \u2014 "),
    ({"grok": {"enabled": False, "name": "Grok"}, "codex": {"enabled": True}},
     "**Models**: 1 enabled \u2014 codex"),
    ({"a": {"enabled": "false", "name": "Alpha"}, "b": {"enabled": 1, "name": "Beta"}, "c": {"enabled": 0}},
     "**Models**: 2 enabled \u2014 Alpha, Beta"),
    ({"a": {"enabled": True, "name": None}}, None),
    ({"a": {"enabled": True, "name": 3}}, None),
    ({"a": "not a map"}, None),
    (["not", "a", "map"], None),
])
def test_models_line(deliberation, sources, registry, line):
    sources.models(registry)
    assert deliberation._gather_tool_context() == (line or "")


def git(*args, cwd):
    subprocess.run([GIT, "-c", "user.name=t", "-c", "user.email=t@example.invalid", *args], cwd=cwd, check=True,
                   capture_output=True)


@pytest.mark.skipif(GIT is None, reason="git is not installed")
def test_git_lines_on_a_repository_with_two_changes(deliberation, sources):
    work = sources.folder
    git("init", "-q", cwd=work)
    (work / "a.txt").write_text("one\n")
    git("add", "a.txt", cwd=work)
    git("commit", "-q", "-m", "First commit — é", cwd=work)
    (work / "a.txt").write_text("two\n")
    (work / "new.txt").write_text("new\n")
    sources.git()
    sources.ledger({"open_items": 1, "next_up": [{"id": "LED-9", "title": "Ship"}]})
    sources.governance()
    sources.models({"grok": {"enabled": True, "name": "Grok"}})
    head = subprocess.run([GIT, "log", "--oneline", "-1"], cwd=work, capture_output=True, text=True).stdout.strip()
    assert deliberation._gather_tool_context() == "\n".join([
        "**Ledger**: 1 open items. Top: LED-9 (Ship)",
        "**Models**: 1 enabled \u2014 Grok",
        f"**Git**: latest commit \u2014 {head}",
        "**Working tree**: 2 uncommitted change(s)",
    ])
    assert head.endswith("First commit — é")
    git("add", "-A", cwd=work)
    git("commit", "-q", "-m", "clean", cwd=work)
    assert deliberation._gather_tool_context().endswith(" clean")


@pytest.mark.skipif(GIT is None, reason="git is not installed")
def test_git_outside_a_repository_and_without_commits(deliberation, sources):
    sources.git()
    assert deliberation._gather_tool_context() == ""
    git("init", "-q", cwd=sources.folder)
    (sources.folder / "x").write_text("x")
    assert deliberation._gather_tool_context() == "**Working tree**: 1 uncommitted change(s)"


def use_fake_git(sources, tmp_path, script):
    """A `git` of the given shell script first on PATH."""
    bin_dir = tmp_path / "fake-bin"
    bin_dir.mkdir()
    fake = bin_dir / "git"
    fake.write_text(script)
    fake.chmod(0o755)
    sources.git(f"{bin_dir}:/usr/bin:/bin")


def test_a_hanging_git_status_is_killed_at_five_seconds(deliberation, sources, tmp_path):
    use_fake_git(sources, tmp_path, "#!/bin/sh\n"
                 "if [ \"$1\" = log ]; then printf 'abc1234 the commit\\r\\n'; exit 0; fi\n"
                 "exec sleep 30\n")
    t0 = time.monotonic()
    out = deliberation._gather_tool_context()
    elapsed = time.monotonic() - t0
    assert out == "**Git**: latest commit \u2014 abc1234 the commit"
    assert 4.5 < elapsed < 8


def test_git_reads_dev_null(deliberation, sources, tmp_path):
    use_fake_git(sources, tmp_path, "#!/bin/sh\nif [ \"$1\" = log ]; then printf 'abc %s\\n' \"$(readlink /proc/self/fd/0)\"; exit 0; fi\n"
                                "printf ' M a\\n'\n"
                                "if [ \"$(readlink /proc/self/fd/0)\" = /dev/null ]; then printf ' M b\\n'; fi\n")
    assert deliberation._gather_tool_context() == ("**Git**: latest commit \u2014 abc /dev/null\n"
                                                   "**Working tree**: 2 uncommitted change(s)")


def test_git_output_that_is_not_utf8_loses_the_step(deliberation, sources, tmp_path):
    use_fake_git(sources, tmp_path,
                 "#!/bin/sh\nif [ \"$1\" = log ]; then printf 'ok\\n'; exit 0; fi\nprintf ' M \\377\\n'\n")
    assert deliberation._gather_tool_context() == "**Git**: latest commit \u2014 ok"


def test_the_two_git_commands_run_side_by_side(deliberation, sources, tmp_path):
    # Each fake command waits for the other to have started: run one after the other,
    # the first would wait out its deadline and both lines would be lost.
    use_fake_git(sources, tmp_path, f"#!/bin/sh\n"
                 f"touch '{tmp_path}/started-'$1\n"
                 f"other=log; [ \"$1\" = log ] && other=status\n"
                 f"for i in $(seq 40); do [ -e '{tmp_path}/started-'$other ] && break; sleep 0.05; done\n"
                 f"[ -e '{tmp_path}/started-'$other ] || exit 1\n"
                 f"if [ \"$1\" = log ]; then echo 'abc1234 both'; else echo ' M a.txt'; fi\n")
    assert deliberation._gather_tool_context() == (
        "**Git**: latest commit \u2014 abc1234 both\n**Working tree**: 1 uncommitted change(s)")


def test_a_failed_commit_command_costs_the_working_tree_line_too(deliberation, sources, tmp_path):
    use_fake_git(sources, tmp_path,
                 "#!/bin/sh\nif [ \"$1\" = log ]; then printf '\\377\\n'; exit 0; fi\nprintf ' M a\\n'\n")
    assert deliberation._gather_tool_context() == ""
