"""The gemini-family branch against stand-in tools: every command-line row (argv, stdin,
working folder, environment), the --print-timeout arithmetic, the directory options and
their grants, the reading of exit codes and outputs, and the Antigravity settings guard."""
import json
import os

import pytest

from seat_call_support import seat_env  # noqa: F401  (fixture)
from test_cli_call import FAKE_DIR, FakeTools

REMOVED = ["GOOGLE_APPLICATION_CREDENTIALS", "GOOGLE_CLOUD_PROJECT", "GOOGLE_CLOUD_QUOTA_PROJECT",
           "GCLOUD_PROJECT", "GOOGLE_GENAI_USE_VERTEXAI", "VERTEX_AI_PROJECT"]
SETTINGS = os.path.join(".gemini", "antigravity-cli", "settings.json")


@pytest.fixture
def tools(monkeypatch, tmp_path, seat_env):
    t = FakeTools(monkeypatch, tmp_path)
    t.monkeypatch.delenv("KESTROW_DELIBERATE_MODEL_TIMEOUT", raising=False)
    return t


def gemini_seat(path, **extra):
    return dict({"format": "gemini_cli", "backend": "cli", "cli_path": str(path)}, **extra)


def call(deliberation, seat, prompt="Q", system="", **kwargs):
    return deliberation._call_model_single("gemini", seat, prompt, system, **kwargs)


def test_no_command_anywhere(deliberation, tools):
    reply = call(deliberation, {"format": "gemini_cli"})
    assert reply == "[gemini/antigravity CLI unavailable \u2014 not found in PATH]"
    assert tools.runs() == []


def test_search_order_gemini_then_antigravity_then_agy(deliberation, tools):
    agy = tools.alias("agy")
    call(deliberation, {"format": "gemini_cli"})
    assert tools.runs()[-1]["argv"][0] == str(agy)
    antigravity = tools.alias("antigravity")
    call(deliberation, {"format": "gemini_cli"})
    assert tools.runs()[-1]["argv"][0] == str(antigravity)
    gemini = tools.alias("gemini")
    call(deliberation, {"format": "gemini_cli"})
    assert tools.runs()[-1]["argv"][0] == str(gemini)


def test_gemini_row_stdin_and_environment(deliberation, tools, monkeypatch):
    gemini = tools.alias("gemini")
    for name in REMOVED:
        monkeypatch.setenv(name, "secret-project")
    monkeypatch.setenv("KEEP_ME", "kept")
    assert call(deliberation, gemini_seat(gemini), "the question", "the system") == "fake answer from gemini"
    run = tools.only_run()
    assert run["argv"][1:] == ["-p", "", "-m", "gemini-2.5-flash", "--approval-mode", "plan", "--sandbox",
                               "--allowed-mcp-server-names", "__none__"]
    assert run["stdin"] == "the system\n\nthe question"
    assert run["cwd"] == os.getcwd()
    assert not set(REMOVED) & set(run["env"])
    assert run["env"]["KEEP_ME"] == "kept" and run["env"]["PATH"] == os.environ["PATH"]
    assert run["env"]["HOME"] == os.environ["HOME"]


def test_gemini_row_with_mcp_and_a_model(deliberation, tools):
    gemini = tools.alias("gemini")
    call(deliberation, gemini_seat(gemini, model="gemini-pro"), "Q", allow_mcp=True, model_override="g-3")
    run = tools.only_run()
    assert run["argv"][1:] == ["-p", "", "-m", "g-3", "--approval-mode", "plan", "--sandbox"]
    assert run["stdin"] == "Q"


@pytest.mark.parametrize("timeout_env, allow_mcp, expected_tail", [
    (None, False, ["--mode", "plan", "--sandbox", "--print-timeout", "40s"]),
    ("3", False, ["--mode", "plan", "--sandbox", "--print-timeout", "1s"]),
    ("6", False, ["--mode", "plan", "--sandbox", "--print-timeout", "1s"]),
    ("30", False, ["--mode", "plan", "--sandbox", "--print-timeout", "25s"]),
    (None, True, ["--mode", "plan", "--sandbox"]),
])
def test_antigravity_rows(deliberation, tools, monkeypatch, timeout_env, allow_mcp, expected_tail):
    if timeout_env:
        monkeypatch.setenv("KESTROW_DELIBERATE_MODEL_TIMEOUT", timeout_env)
    agy = tools.alias("agy")
    call(deliberation, gemini_seat(agy, model="m1"), allow_mcp=allow_mcp)
    assert tools.only_run()["argv"][1:] == ["--model", "m1"] + expected_tail


def test_antigravity_media_row(deliberation, tools, tmp_path):
    agy = tools.alias("agy")
    media = tmp_path / "media-\u00e9"
    media.mkdir()
    seat = gemini_seat(agy, _media={"modalities": ["image"], "delivery": "file_tools", "dir": str(media),
                                    "images": [], "seat_block": ""})
    call(deliberation, seat, allow_mcp=True)
    run = tools.only_run()
    settings = json.dumps(deliberation._agy_media_settings(str(media)), separators=(",", ":"))
    assert "\\u00e9" in settings
    assert run["argv"][1:] == ["--model", "gemini-2.5-flash", "--sandbox", "--settings", settings,
                               "--print-timeout", "40s", "--add-dir", str(media)]
    assert run["cwd"] == str(media)


def test_antigravity_detection(deliberation, tools, tmp_path, monkeypatch):
    def is_agy(path):
        return deliberation._agy_no_path_access_error(str(path)) != ""
    assert is_agy("/opt/tools/stagy/gemini") and is_agy("/usr/bin/antigravity")
    assert not is_agy("/usr/bin/gemini")
    shim = "/home/u/.tools/shims/gemini"
    assert not is_agy(shim)
    tools.alias("agy")
    assert is_agy(shim)


def test_run_timeout_names_the_deadline_in_force(deliberation, tools, monkeypatch):
    tools.step(sleep=5)
    agy, gemini = tools.alias("agy"), tools.alias("gemini")
    monkeypatch.setenv("KESTROW_DELIBERATE_MODEL_TIMEOUT", "1")
    assert call(deliberation, gemini_seat(agy)) == "[gemini CLI timed out after 1s]"
    monkeypatch.setattr(deliberation, "DELIBERATE_CLI_TIMEOUT_SECONDS", 1)
    assert call(deliberation, gemini_seat(gemini)) == "[gemini CLI timed out after 1s]"
    assert deliberation._is_local_cli_timeout("[gemini CLI timed out after 1s]")


def workdirs(tmp_path):
    work = tmp_path / "work"
    for d in ("a/b", "x", "priv"):
        (work / d).mkdir(parents=True)
    return work


def test_directory_options_from_prompt_lines(deliberation, tools, tmp_path, home):
    gemini = tools.alias("gemini")
    work = workdirs(tmp_path)
    personal = home / ".kestrow" / "personal" / "notes"
    personal.mkdir(parents=True)
    prompt = "\n".join([f"{work}/a/b/c.txt", f"{work}/a/b/d.txt", f"{work}/x", "  /indented/z",
                        f"{work}/missing/f.txt", f"{personal}/diary.md", f"{home}/.bashrc", "/"])
    call(deliberation, gemini_seat(gemini), prompt, f"{work}/x/in-system")
    argv = tools.only_run()["argv"]
    options = argv[argv.index("__none__") + 1:]
    assert options == ["--include-directories", str(work), "--include-directories", f"{work}/a/b"]


def test_no_grant_while_the_private_space_is_unresolved(deliberation, tools, tmp_path, monkeypatch):
    gemini = tools.alias("gemini")
    work = workdirs(tmp_path)
    monkeypatch.setattr(deliberation, "_private_space_roots", lambda: None, raising=False)
    call(deliberation, gemini_seat(gemini), f"{work}/a/b/c.txt")
    assert tools.only_run()["argv"][-1] == "__none__"


def test_no_path_access_adds_no_folder_and_stays_in_place(deliberation, tools, tmp_path, home):
    agy = tools.alias("agy")
    (home / SETTINGS).parent.mkdir(parents=True)
    (home / SETTINGS).write_text("{}")
    work = workdirs(tmp_path)
    seat = gemini_seat(agy, no_path_access=True, _media={"delivery": "file_tools", "dir": str(work)})
    call(deliberation, seat, f"{work}/a/b/c.txt", allow_mcp=True)
    run = tools.only_run()
    assert run["argv"][1:] == ["--model", "gemini-2.5-flash", "--mode", "plan", "--sandbox", "--print-timeout", "40s"]
    assert run["cwd"] == os.getcwd()


@pytest.mark.parametrize("content, message", [
    (None, "agy settings.json not found; bind a stripped settings file before using agy under no_path_access"),
    ("dir", "agy settings.json unreadable or malformed; cannot verify MCP isolation under no_path_access"),
    ("{not json", "agy settings.json unreadable or malformed; cannot verify MCP isolation under no_path_access"),
    (b"\xff{}", "agy settings.json unreadable or malformed; cannot verify MCP isolation under no_path_access"),
    ("[1, 2]", "agy settings.json is not a JSON object; cannot verify MCP isolation under no_path_access"),
    ('{"mcpServers": {}}',
     "agy settings.json contains mcpServers; bind a stripped settings file before using agy under no_path_access"),
    ('{"mcpServers": null, "allowNonWorkspaceAccess": true}',
     "agy settings.json contains mcpServers; bind a stripped settings file before using agy under no_path_access"),
    ('{"allowNonWorkspaceAccess": "yes"}', "agy settings.json has allowNonWorkspaceAccess=true; bind a stripped "
                                           "settings file with non-workspace access disabled"),
    ('{"allowNonWorkspaceAccess": false}', None),
    ('{"theme": "dark"}', None),
])
def test_settings_guard_table(deliberation, tools, home, content, message):
    agy = tools.alias("agy")
    path = home / SETTINGS
    path.parent.mkdir(parents=True)
    if content == "dir":
        path.mkdir()
    elif isinstance(content, bytes):
        path.write_bytes(content)
    elif content is not None:
        path.write_text(content)
    reply = call(deliberation, gemini_seat(agy, no_path_access=True))
    if message is None:
        assert reply == "fake answer from agy" and deliberation._agy_no_path_access_error(str(agy)) == ""
    else:
        assert reply == deliberation._sentinel(message) and tools.runs() == []


def test_settings_guard_home_rules(deliberation, tools, tmp_path, monkeypatch):
    gemini = tools.alias("gemini")
    assert deliberation._agy_no_path_access_error(str(gemini)) == ""
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("HOME", "")
    (tmp_path / SETTINGS).parent.mkdir(parents=True)
    (tmp_path / SETTINGS).write_text('{"mcpServers": {}}')
    assert "contains mcpServers" in deliberation._agy_no_path_access_error("agy")
    monkeypatch.delenv("HOME")
    if not os.path.exists("/root/" + SETTINGS):
        assert "not found" in deliberation._agy_no_path_access_error("agy")


@pytest.mark.parametrize("step, reply", [
    ({"exit": 1, "stderr": "Insufficient_Quota reached; request timeout", "stdout": "partial"},
     "[gemini-family CLI exit 1: reported quota exhaustion; partial stdout excluded]"),
    ({"exit": 1, "stderr": "Individual QUOTA Reached"},
     "[gemini-family CLI exit 1: reported quota exhaustion; partial stdout excluded]"),
    ({"exit": 2, "stderr": "Request Timed Out"},
     "[gemini-family CLI exit 2: reported timeout; partial stdout excluded]"),
    ({"exit": 3, "stderr": "boom", "stdout": "an answer"},
     "[gemini-family CLI exit 3: process failed; partial stdout excluded]"),
    ({"signal": 15}, "[gemini-family CLI exit -15: process failed; partial stdout excluded]"),
    ({"stderr": "Loaded cached credentials.\nExperimental: on\n"}, "[gemini CLI returned empty response]"),
    ({"stdout": "  \n", "stderr": "Loaded cached credentials.\r\nboom\n"}, "[gemini CLI error: boom]"),
    ({"stderr": "e" * 400}, "[gemini CLI error: " + "e" * 300 + "]"),
    ({"stdout": "  the answer \n", "stderr": "boom"}, "the answer"),
    ({"stdout": "a\r\nb"}, "a\nb"),
])
def test_reading_the_result(deliberation, tools, step, reply):
    gemini = tools.alias("gemini")
    tools.step(**step)
    assert call(deliberation, gemini_seat(gemini)) == reply


def test_timeout_exit_is_a_local_timeout(deliberation):
    assert deliberation._is_local_cli_timeout("[gemini-family CLI exit 2: reported timeout; partial stdout excluded]")


def test_undecodable_output_and_a_missing_command(deliberation, tools, tmp_path):
    gemini = tools.alias("gemini")
    tools.step(stdout_hex="61ff62")
    try:
        b"a\xffb".decode("utf-8")
    except UnicodeDecodeError as e:
        expected = f"[gemini CLI error: {e}]"
    assert call(deliberation, gemini_seat(gemini)) == expected
    missing = tmp_path / "nowhere" / "gemini"
    assert call(deliberation, gemini_seat(missing)) == (
        f"[gemini CLI error: [Errno 2] No such file or directory: '{missing}']")


def test_an_abandoned_gemini_child_does_not_hold_interpreter_exit(host_root, tmp_path):
    from conftest import run_python
    import time
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "gemini").symlink_to(FAKE_DIR / "fake_cli")
    code = f"""
        import os, ai.deliberation as d
        os.environ["KESTROW_DELIBERATE_MODEL_TIMEOUT"] = "1"
        os.environ["FAKE_CLI_STEP"] = '{{"sleep": 30}}'
        seat = {{"format": "gemini_cli", "cli_path": "{bin_dir}/gemini"}}
        print(d._call_model_bounded("gemini", seat, "P"), flush=True)
    """
    start = time.monotonic()
    run = run_python(host_root, code, env={"HOME": str(tmp_path)}, timeout=25)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "[gemini timed out after 1s]"
    assert time.monotonic() - start < 10


def test_a_configured_key_never_reaches_the_failure_text(deliberation, tools, monkeypatch):
    gemini = tools.alias("gemini")
    monkeypatch.setenv("KD_SEAT_KEY", "AIza-env-key-0123456789")
    tools.step(stderr="rejected key AIza-config-key-0123456789 and AIza-env-key-0123456789 (short: abc)")
    seat = gemini_seat(gemini, api_key="AIza-config-key-0123456789", env_key="KD_SEAT_KEY")
    assert call(deliberation, seat) == "[gemini CLI error: rejected key *** and *** (short: abc)]"
    tools.step(stdout="the model repeats AIza-config-key-0123456789")
    assert call(deliberation, seat) == "the model repeats AIza-config-key-0123456789"  # an answer, not ours
