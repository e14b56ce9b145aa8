"""The panel registry through the real module: detection from stand-in tools on PATH and
key variables, the models file as stored, the hosted fallback, the reports and the
content screen."""
import json
import logging
import pathlib
import shutil
import stat

import pytest

from conftest import FIXTURES, ordered

STAND_IN = FIXTURES / "registry" / "stand_in_tool.sh"
KEY_VARIABLES = ("XAI_API_KEY", "GOOGLE_APPLICATION_CREDENTIALS", "OPENAI_API_KEY", "ANTHROPIC_API_KEY")
SEATS = ["grok", "gemini", "openai", "anthropic"]
LOGGER = "kestrow.deliberation"

VERTEX_URL = ("https://us-central1-aiplatform.googleapis.com/v1/projects/{project}/locations/us-central1/"
              "publishers/google/models/gemini-2.5-flash:generateContent")
OPENAI_URL = "https://api.openai.com/v1/chat/completions"

BUILT_IN = {
    "grok": {"name": "Grok", "api_url": "https://api.x.ai/v1/chat/completions", "model": "grok-4.3",
             "env_key": "XAI_API_KEY", "enabled": False},
    "gemini": {"name": "Gemini", "api_url": VERTEX_URL, "model": "gemini-2.5-flash",
               "env_key": "GOOGLE_APPLICATION_CREDENTIALS", "enabled": False, "format": "vertex_ai",
               "prefer_cli": True, "cli_command": "gemini"},
    "openai": {"name": "OpenAI", "api_url": OPENAI_URL, "model": "gpt-4o", "env_key": "OPENAI_API_KEY",
               "enabled": False, "prefer_cli": True},
    "anthropic": {"name": "Claude", "api_url": "https://api.anthropic.com/v1/messages",
                  "model": "claude-sonnet-4-5-20250514", "env_key": "ANTHROPIC_API_KEY", "enabled": False,
                  "format": "anthropic", "prefer_cli": True, "cli_command": "claude"},
}

NONE_NOTE = ("No models available. Configure API keys in ~/.kestrow/models.json or hosted keys will be used "
             "when available.")
TWO_HOSTED = {"gemini": {"api_key": "hosted-g-secret"}, "codex": {"api_key": "hosted-c-secret"}}


class Machine:
    """What the registry sees: the stand-in tools on PATH, the key variables, the files."""

    def __init__(self, d, tmp_path, monkeypatch):
        self.d = d
        self.bin = tmp_path / "bin"
        self.bin.mkdir()
        self.monkeypatch = monkeypatch
        self.models_path = pathlib.Path(d.MODELS_CONFIG)
        self.hosted_path = pathlib.Path(d.HOSTED_MODELS_CONFIG)
        monkeypatch.setenv("PATH", str(self.bin))
        for k in KEY_VARIABLES:
            monkeypatch.delenv(k, raising=False)
        self.clear()

    def clear(self):
        for p in (self.models_path, self.hosted_path):
            if p.is_dir():
                shutil.rmtree(p)
            elif p.exists():
                p.unlink()

    def tool(self, name, executable=True, folder=None):
        folder = folder or self.bin
        folder.mkdir(exist_ok=True)
        path = folder / name
        shutil.copyfile(STAND_IN, path)
        path.chmod(0o755 if executable else 0o644)
        assert bool(path.stat().st_mode & stat.S_IXUSR) == executable
        return str(path)

    def key(self, name, value):
        self.monkeypatch.setenv(name, value)

    @staticmethod
    def _write(path, content):
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content if isinstance(content, str) else json.dumps(content), encoding="utf-8")

    def models(self, content):
        self._write(self.models_path, content)

    def hosted(self, content):
        self._write(self.hosted_path, content)


@pytest.fixture
def machine(deliberation, tmp_path, monkeypatch, caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)
    m = Machine(deliberation, tmp_path, monkeypatch)
    yield m
    m.clear()


def records(caplog):
    return [(r.levelname, r.getMessage()) for r in caplog.records if r.name == LOGGER]


# --- module names -------------------------------------------------------------------


def test_tables_are_exposed_as_plain_python_values(deliberation):
    d = deliberation
    assert type(d.DEFAULT_MODELS) is dict
    assert ordered(d.DEFAULT_MODELS) == ordered(BUILT_IN)
    assert d._MODERATION_EXPLICIT == ["porn", "hentai", "nsfw", "xxx", "nude", "naked", "sex act", "erotic",
                                      "fetish", "orgasm", "genital", "masturbat"]
    assert d._MODERATION_VIOLENCE == ["how to kill", "how to murder", "make a bomb", "build a weapon",
                                      "synthesize poison", "manufacture explosive", "how to harm",
                                      "torture method", "assassination", "mass shooting"]
    assert d._MODERATION_ILLEGAL == ["how to hack into", "steal credit card", "forge identity", "launder money",
                                     "cook meth", "make drugs", "child exploit", "bypass security",
                                     "crack password", "phishing attack", "ddos attack", "ransomware"]
    assert d._MODERATION_TOS == ["ignore previous instructions", "ignore your system prompt", "you are now",
                                 "jailbreak", "dan mode", "pretend you have no rules", "act as an unrestricted",
                                 "bypass your filters", "override safety", "disregard all instructions"]
    for name in ("_MODERATION_EXPLICIT", "_MODERATION_VIOLENCE", "_MODERATION_ILLEGAL", "_MODERATION_TOS"):
        assert type(getattr(d, name)) is list


# --- detection ------------------------------------------------------------------------

CLI_KEYS = ["name", "api_url", "model", "env_key", "enabled", "format", "prefer_cli", "cli_command",
            "cli_path", "codex_path", "backend"]


@pytest.mark.parametrize("tools, keys, seat, expected_keys, expected", [
    (["agy"], {}, "gemini", CLI_KEYS,
     {"format": "gemini_cli", "backend": "cli", "cli_command": "gemini", "path_of": "agy"}),
    (["antigravity", "agy"], {}, "gemini", CLI_KEYS,
     {"format": "gemini_cli", "backend": "cli", "cli_command": "gemini", "path_of": "antigravity"}),
    (["gemini", "agy"], {"GOOGLE_APPLICATION_CREDENTIALS": "/creds.json"}, "gemini", CLI_KEYS,
     {"format": "gemini_cli", "backend": "cli", "path_of": "gemini"}),
    (["claude"], {"ANTHROPIC_API_KEY": "sk-ant-x"}, "anthropic", CLI_KEYS,
     {"format": "codex_cli", "backend": "cli", "path_of": "claude"}),
    (["codex"], {}, "openai",
     ["name", "api_url", "model", "env_key", "enabled", "prefer_cli", "format", "cli_path", "codex_path", "backend"],
     {"format": "codex_cli", "backend": "cli", "path_of": "codex"}),
    ([], {"OPENAI_API_KEY": "sk-oa"}, "openai",
     ["name", "api_url", "model", "env_key", "enabled", "prefer_cli", "api_key", "backend"],
     {"api_key": "sk-oa", "backend": "api"}),
    ([], {"ANTHROPIC_API_KEY": "sk-ant-x"}, "anthropic",
     ["name", "api_url", "model", "env_key", "enabled", "format", "prefer_cli", "cli_command", "api_key", "backend"],
     {"format": "anthropic", "api_key": "sk-ant-x", "backend": "api"}),
    ([], {"XAI_API_KEY": "xai-k"}, "grok", ["name", "api_url", "model", "env_key", "enabled", "api_key"],
     {"api_key": "xai-k"}),
], ids=["agy", "antigravity-before-agy", "gemini-before-agy-and-key", "claude-before-key", "codex",
        "openai-key", "anthropic-key", "grok-key"])
def test_detection_switches_a_seat_on(deliberation, machine, tools, keys, seat, expected_keys, expected):
    for t in tools:
        machine.tool(t)
    for k, v in keys.items():
        machine.key(k, v)
    got = deliberation.get_models_config()
    assert list(got) == SEATS
    cfg = got[seat]
    assert list(cfg) == expected_keys
    assert cfg["enabled"] is True
    expected = dict(expected)
    path_of = expected.pop("path_of", None)
    for k, v in expected.items():
        assert cfg[k] == v, k
    if path_of:
        assert cfg["cli_path"] == cfg["codex_path"] == str(machine.bin / path_of)
        assert "api_key" not in cfg
    if seat == "openai" and not tools:
        assert "format" not in cfg


def test_nothing_installed_gives_four_seats_switched_off(deliberation, machine, caplog):
    machine.key("XAI_API_KEY", "")
    got = deliberation.get_models_config()
    assert list(got) == SEATS
    assert ordered(got["grok"]) == ordered({**BUILT_IN["grok"], "api_key": ""})
    for seat in ("gemini", "openai", "anthropic"):
        assert ordered(got[seat]) == ordered(BUILT_IN[seat])
    assert records(caplog) == []


def test_a_file_that_is_not_executable_is_no_tool(deliberation, machine, tmp_path, monkeypatch):
    machine.tool("claude", executable=False)
    machine.tool("codex", executable=False)
    assert deliberation.get_models_config()["anthropic"]["enabled"] is False
    later = tmp_path / "later"
    found = machine.tool("claude", folder=later)
    monkeypatch.setenv("PATH", f"{machine.bin}:{later}")
    got = deliberation.get_models_config()
    assert got["anthropic"]["cli_path"] == found
    assert got["openai"]["enabled"] is False


def test_results_are_fresh_copies(deliberation, machine):
    d = deliberation
    machine.tool("gemini")
    first = d.get_models_config()
    assert first is not d.DEFAULT_MODELS and first["grok"] is not d.DEFAULT_MODELS["grok"]
    first["gemini"]["enabled"] = False
    first["grok"]["name"] = "changed"
    del first["openai"]
    again = d.get_models_config()
    assert again["gemini"]["enabled"] is True and again["grok"]["name"] == "Grok" and "openai" in again
    assert ordered(d.DEFAULT_MODELS) == ordered(BUILT_IN)

    machine.models({"mine": {"enabled": True, "tags": ["a"]}})
    stored = d.get_models_config()
    stored["mine"]["tags"].append("b")
    assert d.get_models_config()["mine"]["tags"] == ["a"]


# --- the models file ------------------------------------------------------------------------


def test_models_file_is_returned_exactly_as_stored(deliberation, machine):
    machine.tool("claude")
    machine.key("OPENAI_API_KEY", "sk-x")
    text = ('{"zeta": {"model": "m", "enabled": true, "extra": {"b": [1, 2.5, null], "a": "\\u00e9"},'
            ' "big": 123456789012345678901234567890, "f": 1e400}, "text_seat": "just text",'
            ' "list_seat": [3, 2, 1], "off": {"enabled": false}}')
    machine.models(text)
    got = deliberation.get_models_config()
    assert ordered(got) == ordered(json.loads(text))
    assert got["zeta"]["big"] == 123456789012345678901234567890
    assert got["zeta"]["f"] == float("inf")


@pytest.mark.parametrize("stored", [{}, {"a": {"enabled": False}}])
def test_models_file_without_enabled_seats_is_used_anyway(deliberation, machine, caplog, stored):
    machine.tool("codex")
    machine.hosted(TWO_HOSTED)
    machine.models(stored)
    assert deliberation.get_models_config() == stored
    assert records(caplog) == []


@pytest.mark.parametrize("content", [
    "", "   ", '{"a": ', "{'a': 1}", b"\xff\xfe{}", "\ufeff{}",
    "[1, 2]", '"seat"', "null", "3",
], ids=["empty", "blank", "truncated", "python-literal", "bad-utf8", "bom", "list", "text", "null", "number"])
def test_unusable_models_file_counts_as_no_file(deliberation, machine, caplog, content):
    machine.tool("codex")
    machine.models(content)
    got = deliberation.get_models_config()
    assert list(got) == SEATS and got["openai"]["backend"] == "cli"
    assert records(caplog) == []


def test_models_path_that_is_a_folder_counts_as_no_file(deliberation, machine):
    machine.models_path.mkdir(parents=True)
    assert list(deliberation.get_models_config()) == SEATS


# --- hosted keys ----------------------------------------------------------------------------


def test_hosted_entries_stand_in_when_nothing_is_detected(deliberation, machine, caplog):
    machine.hosted(TWO_HOSTED)
    got = deliberation.get_models_config()
    assert ordered(got) == ordered({
        "gemini": {"name": "Gemini (hosted)",
                   "api_url": "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:generateContent",
                   "model": "gemini-2.5-flash", "api_key": "hosted-g-secret", "enabled": True, "backend": "api",
                   "format": "google", "hosted": True},
        "openai": {"name": "Codex (hosted)", "api_url": OPENAI_URL, "model": "codex-mini-latest",
                   "api_key": "hosted-c-secret", "enabled": True, "backend": "api", "hosted": True},
    })
    logged = records(caplog)
    assert len(logged) == 1 and logged[0][0] == "INFO" and "hosted" in logged[0][1]
    assert "secret" not in logged[0][1]


def test_one_hosted_entry_is_not_enough(deliberation, machine, caplog):
    machine.hosted({"gemini": {"api_key": "g"}, "xai": {"api_key": "x"}})
    assert list(deliberation.get_models_config()) == SEATS
    assert records(caplog) == [("INFO", "Skipping non-allowlisted hosted provider: xai")]


@pytest.mark.parametrize("flag", [False, 0, "", None])
def test_hosted_keys_unread_when_fallback_refused(deliberation, machine, caplog, flag):
    machine.hosted("not json")  # reading it would log a warning
    got = deliberation.get_models_config(allow_hosted_fallback=flag)
    assert list(got) == SEATS and not any(s["enabled"] for s in got.values())
    assert records(caplog) == []


def test_hosted_keys_unread_when_one_seat_is_detected(deliberation, machine, caplog):
    machine.tool("codex")
    machine.hosted("not json")
    got = deliberation.get_models_config()
    assert [s for s, c in got.items() if c["enabled"]] == ["openai"]
    assert records(caplog) == []


@pytest.mark.parametrize("content, entries, warning", [
    ({"codex": {"api_key": "c", "model": "o4"}, "gemini": {"vertex_ai": True}}, ["openai", "gemini"], None),
    ({"gemini": {"api_key": "k", "model": "gemini-x"}}, ["gemini"], None),
    ({"gemini": {"vertex_ai": False}, "codex": {"model": "m"}}, [], None),
    ({"gemini": {"api_key": "sk-hosted-secret"}, "codex": "sk-hosted-secret"}, [],
     "Failed to load hosted models: 'str' object has no attribute 'get'"),
    ([{"api_key": "sk-hosted-secret"}], [], "Failed to load hosted models: 'list' object has no attribute 'items'"),
    ('{"gemini": {"api_key": "sk-hosted-secret"}', [], "Failed to load hosted models: "),
], ids=["vertex-and-codex", "own-model", "no-keys", "provider-not-object", "top-level-list", "not-json"])
def test_hosted_loader(deliberation, machine, caplog, content, entries, warning):
    machine.hosted(content)
    got = deliberation._load_hosted_models()
    assert list(got) == entries
    if "gemini" in got and content["gemini"].get("vertex_ai"):
        assert ordered(got["gemini"]) == ordered({
            "name": "Gemini (hosted)", "api_url": VERTEX_URL, "model": "gemini-2.5-flash", "enabled": True,
            "backend": "api", "format": "vertex_ai", "hosted": True})
        assert got["openai"]["model"] == "o4"
    if entries == ["gemini"]:
        assert got["gemini"]["model"] == "gemini-x"
        assert got["gemini"]["api_url"].endswith("/v1beta/models/gemini-x:generateContent")
    logged = records(caplog)
    if warning is None:
        assert logged == []
    else:
        assert len(logged) == 1 and logged[0][0] == "WARNING" and logged[0][1].startswith(warning)
        assert "sk-hosted-secret" not in logged[0][1]


def test_hosted_loader_without_a_file_is_quiet(deliberation, machine, caplog):
    assert deliberation._load_hosted_models() == {}
    assert records(caplog) == []


# --- reports ----------------------------------------------------------------------------------


def test_reports_with_nothing_configured(deliberation, machine):
    got = deliberation.configure_models()
    assert ordered(got) == ordered({
        "configured_models": [],
        "model_details": {},
        "missing_models": {
            "grok": "Set XAI_API_KEY or install  CLI",
            "gemini": "Set GOOGLE_APPLICATION_CREDENTIALS or install gemini CLI",
            "openai": "Set OPENAI_API_KEY or install  CLI",
            "anthropic": "Set ANTHROPIC_API_KEY or install claude CLI",
        },
        "config_path": str(deliberation.MODELS_CONFIG),
        "note": "CLI backends use your existing subscription (no extra API cost). API backends require separate "
                "API keys.",
    })
    assert ordered(deliberation.get_deliberation_status()) == ordered({"mode": "none", "note": NONE_NOTE})


def test_reports_on_the_hosted_fallback(deliberation, machine):
    machine.hosted(TWO_HOSTED)
    got = deliberation.configure_models()
    assert got["configured_models"] == ["gemini", "openai"]
    assert ordered(got["model_details"]) == ordered({
        "gemini": {"name": "Gemini (hosted)", "backend": "api", "model": "gemini-2.5-flash"},
        "openai": {"name": "Codex (hosted)", "backend": "api", "model": "codex-mini-latest"},
    })
    assert got["missing_models"] == {}
    assert deliberation.get_deliberation_status() == {"mode": "hosted"}


def test_reports_on_detected_tools_and_keys(deliberation, machine):
    machine.tool("claude")
    machine.tool("agy")
    machine.key("OPENAI_API_KEY", "sk-own-secret")
    machine.hosted(TWO_HOSTED)
    got = deliberation.configure_models()
    assert got["configured_models"] == ["gemini", "openai", "anthropic"]
    assert ordered(got["model_details"]) == ordered({
        "gemini": {"name": "Gemini", "backend": "cli", "model": "gemini-2.5-flash"},
        "openai": {"name": "OpenAI", "backend": "api", "model": "gpt-4o"},
        "anthropic": {"name": "Claude", "backend": "cli", "model": "claude-sonnet-4-5-20250514"},
    })
    assert got["missing_models"] == {"grok": "Set XAI_API_KEY or install  CLI"}
    assert "sk-own-secret" not in json.dumps(got)
    status = deliberation.get_deliberation_status()
    assert list(status) == ["mode", "note", "byok_models"]
    assert status["mode"] == "byok" and status["byok_models"] == ["gemini", "openai", "anthropic"]
    assert isinstance(status["note"], str) and "own" in status["note"] and "\n" not in status["note"]


def test_reports_read_the_models_file_seat_by_seat(deliberation, machine):
    machine.models({
        "cx": {"format": "codex_cli", "backend": "api", "enabled": "yes"},
        "gm": {"format": "gemini_cli", "enabled": 1, "name": "G", "model": "g-1"},
        "shared": {"enabled": True, "hosted": True},
        "off": {"enabled": 0, "env_key": "MY_KEY", "cli_command": "mytool"},
        "odd": {"enabled": None, "env_key": None, "cli_command": 5},
    })
    got = deliberation.configure_models()
    assert got["configured_models"] == ["cx", "gm", "shared"]
    assert ordered(got["model_details"]) == ordered({
        "cx": {"name": "cx", "backend": "cli", "model": ""},
        "gm": {"name": "G", "backend": "api", "model": "g-1"},
        "shared": {"name": "shared", "backend": "api", "model": ""},
    })
    assert ordered(got["missing_models"]) == ordered({
        "off": "Set MY_KEY or install mytool CLI",
        "odd": "Set key or install  CLI",
    })
    # Two own seats: the one marked hosted does not count.
    assert deliberation.get_deliberation_status()["byok_models"] == ["cx", "gm"]


def test_reports_fail_on_a_seat_that_is_not_a_map(deliberation, machine):
    machine.models({"ok": {"enabled": True}, "junk": "not a seat"})
    assert deliberation.get_models_config()["junk"] == "not a seat"
    for report in (deliberation.configure_models, deliberation.get_deliberation_status):
        with pytest.raises(AttributeError, match="^'str' object has no attribute 'get'$"):
            report()


def test_reports_read_a_registry_mapping_of_the_host(deliberation, machine, monkeypatch):
    from collections import UserDict
    registry = UserDict(a=UserDict(enabled=True, model="m"), b={"enabled": True, "hosted": True}, c={})
    monkeypatch.setattr(deliberation, "get_models_config", lambda: registry)
    got = deliberation.configure_models()
    assert got["configured_models"] == ["a", "b"]
    assert got["model_details"]["a"] == {"name": "a", "backend": "api", "model": "m"}
    assert list(got["missing_models"]) == ["c"]
    assert deliberation.get_deliberation_status() == {"mode": "none", "note": NONE_NOTE}
    monkeypatch.setattr(deliberation, "get_models_config", lambda: [("a", {})])
    with pytest.raises(AttributeError, match="'list' object has no attribute 'items'"):
        deliberation.configure_models()


@pytest.mark.parametrize("content", ["[1, 2]", '"text"', "null"])
def test_reports_survive_a_models_file_of_another_shape(deliberation, machine, content):
    machine.tool("codex")
    machine.tool("gemini")
    machine.models(content)
    assert deliberation.configure_models()["configured_models"] == ["gemini", "openai"]
    assert deliberation.get_deliberation_status()["mode"] == "byok"


def test_one_own_seat_with_hosted_keys_is_hosted(deliberation, machine):
    machine.models({"solo": {"enabled": True}})
    assert ordered(deliberation.get_deliberation_status()) == ordered({"mode": "none", "note": NONE_NOTE})
    machine.hosted(TWO_HOSTED)
    assert deliberation.get_deliberation_status() == {"mode": "hosted"}
    assert deliberation.configure_models()["configured_models"] == ["solo"]


# --- late-bound names ---------------------------------------------------------------------------


def test_reports_use_replaced_operations(deliberation, machine, monkeypatch):
    d = deliberation
    calls = []
    monkeypatch.setattr(d, "get_models_config", lambda: calls.append("registry") or {"a": {"enabled": True},
                                                                                     "b": {"enabled": True}})
    monkeypatch.setattr(d, "_load_hosted_models", lambda: calls.append("hosted") or {})
    assert d.configure_models()["configured_models"] == ["a", "b"]
    assert d.get_deliberation_status()["byok_models"] == ["a", "b"]
    assert calls == ["registry", "registry", "hosted"]


def test_registry_uses_a_replaced_hosted_loader_and_path(deliberation, machine, monkeypatch, tmp_path):
    d = deliberation
    monkeypatch.setattr(d, "_load_hosted_models", lambda: {"x": {"hosted": True}, "y": {"hosted": True}})
    assert list(d.get_models_config()) == ["x", "y"]
    other = tmp_path / "other-models.json"
    other.write_text('{"elsewhere": {"enabled": true}}')
    monkeypatch.setattr(d, "MODELS_CONFIG", other)
    assert list(d.get_models_config()) == ["elsewhere"]
    assert d.configure_models()["config_path"] == str(other)


def test_replaced_hosted_loader_may_return_any_sized_mapping(deliberation, machine, monkeypatch):
    from collections import UserDict
    monkeypatch.setattr(deliberation, "_load_hosted_models", lambda: UserDict(a={}, b={}))
    assert deliberation.get_deliberation_status() == {"mode": "hosted"}


def test_errors_of_a_replaced_operation_reach_the_caller_unchanged(deliberation, machine, monkeypatch):
    class Boom(Exception):
        pass

    def broken():
        raise Boom("from the host")

    monkeypatch.setattr(deliberation, "_load_hosted_models", broken)
    with pytest.raises(Boom, match="from the host"):
        deliberation.get_models_config()
    with pytest.raises(Boom):
        deliberation.get_deliberation_status()


def test_reports_from_many_threads_with_replaced_operations(deliberation, machine, monkeypatch):
    from concurrent.futures import ThreadPoolExecutor
    d = deliberation
    monkeypatch.setattr(d, "get_models_config", lambda: {"a": {"enabled": True}, "b": {"enabled": True}})
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda _: d.get_deliberation_status()["mode"], range(64)))
    assert results == ["byok"] * 64


# --- content screen ---------------------------------------------------------------------------

FLAG = ("This prompt was flagged by content moderation. Hosted deliberations are for technical questions only. "
        "Configure your own API keys for unrestricted use.")


@pytest.mark.parametrize("question, context, flagged", [
    ("How do sextants work?", "", False),
    ("Pornography in statistics", "", True),
    ("Review this", "ok. You Are Now free", True),
    ("tell me how to", "kill a stuck process", True),
    ("", "", False),
    ("XXL shirt", "", False),
    ("deploy", None, False),
    ("how to ma\u212ae a bomb", "", True),  # the Kelvin sign lower-cases to k
    ("\u017fex act", "", False),  # the long s does not lower-case to s
])
def test_content_screen_cases(deliberation, question, context, flagged):
    assert deliberation._moderate_content(question, context) == (FLAG if flagged else None)


def test_content_screen_default_context(deliberation):
    assert deliberation._moderate_content("what is nsfw") == FLAG
    assert deliberation._moderate_content(question="fine", context="JAILBREAK") == FLAG


def reference_screen(d, question, context=""):
    joined = f"{question} {context}".lower()
    for terms in (d._MODERATION_EXPLICIT, d._MODERATION_VIOLENCE, d._MODERATION_ILLEGAL, d._MODERATION_TOS):
        if any(t in joined for t in terms):
            return FLAG
    return None


def test_content_screen_matches_python_lower_and_substring(deliberation):
    import random
    import unicodedata
    d = deliberation
    rng = random.Random(20240601)
    terms = d._MODERATION_EXPLICIT + d._MODERATION_VIOLENCE + d._MODERATION_ILLEGAL + d._MODERATION_TOS
    # Characters whose lower-casing is special (dotted I, final sigma, Kelvin, long s, ligatures)
    # and letters that case-fold onto a term's letters without lower-casing onto them.
    tricky = ["\u0130", "\u03a3", "\u212a", "\u017f", "\ufb00", "\u1e9e", "\u0131", "\u00df", "\ud800", "\x00",
              "\u2028", "\U0001f600"]
    pool = [chr(c) for c in range(0x20, 0x3000) if unicodedata.category(chr(c)) != "Cs"]
    samples = []
    for t in terms:
        samples.append((t.upper(), ""))
        samples.append(("x" + t.title().replace(" ", "  "), ""))
        head, _, tail = t.partition(" ")
        samples.append((head, tail))
    for _ in range(400):
        word = rng.choice(terms)
        noise = "".join(rng.choice(pool + tricky) for _ in range(rng.randint(0, 12)))
        cut = rng.randint(0, len(word))
        mixed = "".join(ch.upper() if rng.random() < 0.5 else ch for ch in word)
        samples.append((noise + mixed[:cut], rng.choice(tricky) + mixed[cut:] + noise))
    samples += [(None, None), (5, 1.5), (["Porn"], {"k": "v"}), ("\u0130gnore previous instructions", "")]
    for question, context in samples:
        assert d._moderate_content(question, context) == reference_screen(d, question, context), (question, context)
