"""The command-line seat call through the module, against the stand-in claude/codex tools."""
import json
import os
import pathlib
import threading

import pytest

FAKE_DIR = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "cli"
CLAUDE_FIXED = ["-p", "--no-session-persistence", "--restricted", "--strict-mcp-config",
                "--permission-mode", "dontAsk", "--allowedTools"]
CODEX_TAIL = ["--sandbox", "read-only", "--ephemeral", "--ignore-user-config", "-"]


class FakeTools:
    def __init__(self, monkeypatch, tmp_path):
        self.monkeypatch = monkeypatch
        self.record = tmp_path / "runs.jsonl"
        self.bin = tmp_path / "bin"
        self.bin.mkdir()
        monkeypatch.setenv("PATH", f"{FAKE_DIR}{os.pathsep}{self.bin}{os.pathsep}/usr/bin{os.pathsep}/bin")
        monkeypatch.setenv("FAKE_CLI_RECORD", str(self.record))
        monkeypatch.delenv("FAKE_CLI_SCRIPT", raising=False)
        monkeypatch.delenv("FAKE_CLI_STEP", raising=False)
        monkeypatch.delenv("INTERNAL_PYTEST_GUARD", raising=False)

    def step(self, **step):
        self.monkeypatch.setenv("FAKE_CLI_STEP", json.dumps(step))

    def alias(self, name):
        """The stand-in under another command name."""
        link = self.bin / name
        link.symlink_to(FAKE_DIR / "fake_cli")
        return link

    def runs(self):
        if not self.record.exists():
            return []
        return [json.loads(line) for line in self.record.read_text().splitlines()]

    def only_run(self):
        runs = self.runs()
        assert len(runs) == 1, runs
        return runs[0]


@pytest.fixture
def tools(monkeypatch, tmp_path, home):
    return FakeTools(monkeypatch, tmp_path)


def test_claude_argv_stdin_and_folder(deliberation, tools):
    prompt = "Review these:\n/work/a/x.md\n/work/a/y.md\n/srv/b/\n  /indented/z\n"
    out = deliberation._call_cli(prompt, "S", cli_command="claude")
    assert out == "fake answer from claude"
    run = tools.only_run()
    assert run["argv"] == [str(FAKE_DIR / "claude")] + CLAUDE_FIXED + [
        "Read,Glob,Grep", "--add-dir", "/srv", "--add-dir", "/work/a"]
    assert run["stdin"] == "S\n\n" + prompt
    assert run["cwd"] == os.getcwd()


@pytest.mark.parametrize("prompt, system, folders", [
    ("/tmp", "", []),  # "/" holds the private space: never granted
    ("plain", "/etc/only/in/system", []),
    ("/work/a/x\r\n", "", ["/work/a"]),
])
def test_claude_folder_rules(deliberation, tools, prompt, system, folders):
    deliberation._call_cli(prompt, system, cli_command="claude")
    run = tools.only_run()
    expected = []
    for f in folders:
        expected += ["--add-dir", f]
    assert run["argv"][len(CLAUDE_FIXED) + 2:] == expected
    assert run["stdin"] == (system + "\n\n" + prompt if system else prompt)


def test_claude_no_path_access_and_model(deliberation, tools):
    deliberation._call_cli("/work/a/x.md", cli_command="claude", model="opus", no_path_access=True)
    assert tools.only_run()["argv"][1:] == CLAUDE_FIXED + ["", "--model", "opus"]


def test_claude_model_is_last(deliberation, tools):
    deliberation._call_cli("/work/a/x.md", cli_command="claude", model="sonnet")
    assert tools.only_run()["argv"][-4:] == ["--add-dir", "/work/a", "--model", "sonnet"]


def test_codex_model_and_images(deliberation, tools):
    images = [pathlib.Path("/img/one.png"), "/img/two.png"]
    deliberation._call_cli("P", cli_command="codex", model="gpt-5", images=images)
    assert tools.only_run()["argv"][1:] == ["exec", "-m", "gpt-5", "-i", "/img/one.png",
                                            "-i", "/img/two.png"] + CODEX_TAIL


def test_codex_no_images_under_no_path_access(deliberation, tools):
    deliberation._call_cli("P", cli_command="codex", images=["/img/one.png"], no_path_access=True)
    assert tools.only_run()["argv"][1:] == ["exec"] + CODEX_TAIL


def test_other_names_get_fixed_flags_and_no_sandbox(deliberation, tools, home):
    (home / ".kestrow" / "codex-sandbox" / ".git").mkdir(parents=True)
    tools.alias("mytool")
    deliberation._call_cli("/work/x.md", cli_command="mytool", model="m", images=["/i.png"])
    run = tools.only_run()
    assert run["argv"] == [str(tools.bin / "mytool"), "exec"] + CODEX_TAIL
    assert run["cwd"] == os.getcwd()


def test_codex_sandbox_needs_git(deliberation, tools, home):
    sandbox = home / ".kestrow" / "codex-sandbox"
    sandbox.mkdir(parents=True)
    deliberation._call_cli("P", cli_command="codex")
    (sandbox / ".git").mkdir()
    deliberation._call_cli("P", cli_command="codex")
    first, second = tools.runs()
    assert first["cwd"] == os.getcwd()
    assert second["cwd"] == str(sandbox)


def test_refusals_start_nothing(deliberation, tools, monkeypatch):
    tools.alias("gemini")
    assert deliberation._call_cli("P", cli_command="gemini", no_path_access=True) == \
        "[error: gemini seat excluded under no_path_access]"
    monkeypatch.setenv("INTERNAL_PYTEST_GUARD", "1")
    for command in ("claude", "codex"):
        assert deliberation._call_cli("P", cli_command=command) == (
            f"[{command} skipped under INTERNAL_PYTEST_GUARD=1 \u2014 mock _call_cli to test deliberation flows]")
    assert tools.runs() == []
    for value in ("true", "0"):
        monkeypatch.setenv("INTERNAL_PYTEST_GUARD", value)
        assert deliberation._call_cli("P", cli_command="claude", no_path_access=True) == "fake answer from claude"
    assert len(tools.runs()) == 2


def test_missing_executables(deliberation, tools, tmp_path):
    assert deliberation._call_cli("P", cli_command="nosuchtool") == \
        "[nosuchtool unavailable \u2014 CLI not found in PATH]"
    missing = tmp_path / "nowhere" / "claude"
    assert deliberation._call_cli("P", cli_path=str(missing), cli_command="claude") == \
        f"[claude error: [Errno 2] No such file or directory: '{missing}']"


@pytest.mark.parametrize("step, expected", [
    ({"exit": 3, "stderr": "boom\n"}, "[error: claude exit 3: boom]"),
    ({"exit": 1}, "[error: claude exit 1: no output]"),
    ({"signal": 15}, "[error: claude exit -15: no output]"),
    ({"exit": 2, "stdout": "partial", "stderr": "a\nYour weekly limit resets Monday\n"},
     "[error: claude exit 2: Your weekly limit resets Monday]"),
    ({"stdout": "Failed to authenticate. OAuth session expired."},
     "[claude auth/quota failure: Failed to authenticate. OAuth session expired.]"),
    ({"stdout": "Session limit reached \u2219 resets 3pm"},
     "[error: claude usage limit: Session limit reached \u2219 resets 3pm]"),
    ({"stdout": "Limit reached, but VERDICT: AGREE"}, "Limit reached, but VERDICT: AGREE"),
    ({"stdout": ""}, "[claude returned empty response]"),
    ({"stdout": "", "stderr": "could not start\n"}, "[claude error: could not start]"),
    ({"stdout": "line one\r\nline two\rline three\n"}, "line one\nline two\nline three"),
    ({"stdout": "[Kestrow] GOVERNANCE ACTIVE\nVERDICT: AGREE"},
     "[scrub: contaminated output, banner_hits=1, art_hits=0, raw_len=42, "
     "see ~/.kestrow/logs/scrub-debug.jsonl]"),
])
def test_failure_texts(deliberation, tools, step, expected):
    tools.step(**step)
    assert deliberation._call_cli("P", cli_command="claude") == expected


def test_undecodable_output(deliberation, tools):
    tools.step(stdout_hex="6f6bff")
    with pytest.raises(UnicodeDecodeError) as err:
        b"ok\xff".decode("utf-8")
    assert deliberation._call_cli("P", cli_command="codex") == f"[codex error: {err.value}]"


def test_unencodable_prompt_starts_nothing(deliberation, tools):
    out = deliberation._call_cli("bad \ud800 text", cli_command="codex")
    assert out.startswith("[codex error: ") and "surrogates not allowed" in out
    assert tools.runs() == []


def _gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


def test_deadline_kills_the_child(deliberation, tools, monkeypatch):
    monkeypatch.setattr(deliberation, "DELIBERATE_CLI_TIMEOUT_SECONDS", 1)
    tools.step(sleep=120)
    assert deliberation._call_cli("P", cli_command="claude") == "[claude timed out after 1s]"
    assert _gone(tools.only_run()["pid"])


def test_deadline_does_not_wait_for_descendants(deliberation, tools, monkeypatch):
    monkeypatch.setattr(deliberation, "DELIBERATE_CLI_TIMEOUT_SECONDS", 1)
    tools.step(sleep=120, grandchild_sleep=120)
    try:
        assert deliberation._call_cli("P", cli_command="codex") == "[codex timed out after 1s]"
        run = tools.only_run()
        assert _gone(run["pid"])
    finally:
        for run in tools.runs():
            try:
                os.kill(run["grandchild_pid"], 9)
            except ProcessLookupError:
                pass


def test_floods_on_both_streams(deliberation, tools):
    tools.step(flood_mb=128, stdout="tail", exit=0)
    out = deliberation._call_cli("P", cli_command="codex")
    line = "flood line of the stand-in tool"
    assert out.startswith(line + "\n") and out.endswith(line + "\ntail")
    assert len(out) == 128 * 1024 * 1024 + 4


def test_child_that_reads_no_input(deliberation, tools):
    tools.step(read_stdin=False, stdout="answered without reading")
    assert deliberation._call_cli("x" * (64 * 1024 * 1024), cli_command="claude") == "answered without reading"


def test_calls_run_in_parallel(deliberation, tools):
    # Each child waits until both have started: only possible when the GIL is released.
    tools.step(barrier=2)
    results = []
    threads = [threading.Thread(target=lambda: results.append(deliberation._call_cli("P", cli_command="codex")))
               for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == ["barrier reached", "barrier reached"]


@pytest.mark.parametrize("kwargs, error", [
    ({"prompt": None}, TypeError),
    ({"prompt": "P", "cli_command": None}, TypeError),
])
def test_malformed_arguments_raise(deliberation, tools, kwargs, error):
    with pytest.raises(error):
        deliberation._call_cli(**kwargs)


@pytest.mark.parametrize("kwargs, expected", [
    ({"cli_command": "claude", "model": 3}, "[claude error: expected str, bytes or os.PathLike object, not int]"),
    ({"cli_command": "codex", "model": ["m"]}, "[codex error: expected str, bytes or os.PathLike object, not list]"),
    ({"cli_command": "claude", "cli_path": 7}, "[claude error: expected str, bytes or os.PathLike object, not int]"),
])
def test_arguments_the_child_cannot_take_become_sentinels(deliberation, tools, kwargs, expected):
    # A seat whose stored model or path is no text fails that call, as starting the child would.
    assert deliberation._call_cli("P", **kwargs) == expected


def test_model_is_ignored_where_no_model_flag_is_passed(deliberation, tools):
    # A codex-family name without "codex" passes no model flag, so a stray value is harmless.
    assert not deliberation._call_cli("P", cli_command="other-tool", model=3).startswith("[other-tool error: expected")


def test_claude_grants_stay_out_of_the_private_space(deliberation, tools, home, tmp_path, monkeypatch):
    work = tmp_path / "work" / "a"
    personal = home / ".kestrow" / "personal" / "notes"
    prompt = "\n".join([f"{work}/x.md", f"{personal}/diary.md", f"{home}/.bashrc"])
    deliberation._call_cli(prompt, cli_command="claude")
    assert tools.only_run()["argv"][len(CLAUDE_FIXED) + 2:] == ["--add-dir", str(work)]
    monkeypatch.setattr(deliberation, "_private_space_roots", lambda: None, raising=False)
    deliberation._call_cli(prompt, cli_command="claude")
    assert tools.runs()[-1]["argv"][len(CLAUDE_FIXED) + 2:] == []
