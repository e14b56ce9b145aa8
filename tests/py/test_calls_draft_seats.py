"""The draft-writing seats through stand-in ai.social and ai.provider_usage modules: the
copilot hold, the panel paths, the deadline read at call time and the failure detail."""
import os
import pathlib
import sys
import time
import types

import pytest

from seat_call_support import seat_env  # noqa: F401  (fixture)


class Social:
    def __init__(self, answer="draft answer", events=None):
        self.answer, self.events, self.calls = answer, events, []

    def _call(self, fmt, prompt, system_prompt, **kwargs):
        self.calls.append((fmt, prompt, system_prompt, kwargs))
        if self.events is not None:
            kwargs["diagnostics"].setdefault("events", []).extend(self.events)
        if isinstance(self.answer, Exception):
            raise self.answer
        return self.answer

    def module(self):
        m = types.ModuleType("ai.social")
        m._call_muse_cli_for_draft = lambda *a, **k: self._call("muse_cli", *a, **k)
        m._call_copilot_cli_for_draft = lambda *a, **k: self._call("copilot_cli", *a, **k)
        return m


@pytest.fixture
def host(deliberation, monkeypatch, seat_env):
    state = {"hold": 0.0, "policy_calls": 0}

    def install(social=None, hold=0.0):
        social = social or Social()
        state["hold"] = hold
        usage = types.ModuleType("ai.provider_usage")

        def policy():
            state["policy_calls"] += 1
            return {"policy": True}
        usage._policy = policy
        usage._copilot_hold_until = lambda p: state["hold"]() if callable(state["hold"]) else state["hold"]
        monkeypatch.setitem(sys.modules, "ai.social", social.module())
        monkeypatch.setitem(sys.modules, "ai.provider_usage", usage)
        return social, state
    return install


def call(deliberation, fmt, prompt="P", system="S", **config):
    return deliberation._call_model_single("seat", dict({"format": fmt}, **config), prompt, system)


def test_copilot_hold(deliberation, host):
    social, state = host(hold=lambda: time.time() + 1)
    assert call(deliberation, "copilot_cli") == "[copilot on configured quota hold]"
    assert social.calls == []
    state["hold"] = lambda: time.time() - 0.001
    assert call(deliberation, "copilot_cli") == "draft answer"
    assert social.calls[0][0] == "copilot_cli"


def test_muse_is_never_held(deliberation, host):
    social, state = host(hold=time.time() + 3600)
    assert call(deliberation, "muse_cli") == "draft answer"
    assert state["policy_calls"] == 0


def test_a_hold_that_is_no_number_fails(deliberation, host):
    host(hold=None)
    with pytest.raises(TypeError):
        call(deliberation, "copilot_cli")


def test_arguments_and_the_deadline_read_at_call_time(deliberation, host, monkeypatch):
    social, _ = host()
    monkeypatch.setattr(deliberation, "DELIBERATE_CLI_TIMEOUT_SECONDS", 77)
    deliberation._call_model_single("seat", {"format": "muse_cli", "model": "m"}, "no paths here", "S",
                                    model_override="m2")
    fmt, prompt, system, kwargs = social.calls[0]
    assert (fmt, prompt, system) == ("muse_cli", "no paths here", "S")
    assert set(kwargs) == {"timeout_s", "cli_path", "model", "diagnostics", "diagnostic_stage", "panel_paths"}
    assert kwargs["timeout_s"] == 77 and kwargs["cli_path"] == "" and kwargs["model"] == "m2"
    assert kwargs["diagnostic_stage"] == "deliberation" and kwargs["panel_paths"] == []
    assert type(kwargs["diagnostics"]) is dict
    call(deliberation, "copilot_cli", cli_path="/opt/copilot", no_path_access=True, prompt="/etc/passwd")
    assert social.calls[1][3]["panel_paths"] is None and social.calls[1][3]["cli_path"] == "/opt/copilot"


def test_panel_paths(deliberation, host, tmp_path, home, monkeypatch):
    social, _ = host()
    monkeypatch.setenv("KESTROW_PANEL_STAGING_ROOT", str(tmp_path))
    real = tmp_path / "real"
    real.mkdir()
    (tmp_path / "link").symlink_to(real)
    personal = home / ".kestrow" / "personal"
    prompt = "\n".join([f"{tmp_path}/link/a.txt", "/", f"{tmp_path}/x y", f"{tmp_path}/link/a.txt",
                        f"  {tmp_path}/indented", f"{personal}/diary.md", str(home)])
    call(deliberation, "muse_cli", prompt, f"{tmp_path}/in-system")
    assert social.calls[0][3]["panel_paths"] == [f"{real}/a.txt", f"{tmp_path}/x y", f"{real}/a.txt"]

    stage = tmp_path / "kestrow-panel-stage-ab12"
    stage.mkdir()
    call(deliberation, "muse_cli", f"{real}/a.txt\n{stage}/00-a.txt\n{stage}/01-b.txt")
    assert social.calls[1][3]["panel_paths"] == [f"{stage}/00-a.txt", f"{stage}/01-b.txt"]


def test_a_path_line_through_a_link_loop_fails_as_resolve_does(deliberation, host, tmp_path):
    social, _ = host()
    (tmp_path / "loop1").symlink_to("loop2")
    (tmp_path / "loop2").symlink_to("loop1")
    line = f"{tmp_path}/loop1/x"
    with pytest.raises(RuntimeError) as expected:
        pathlib.Path(line).resolve()
    with pytest.raises(RuntimeError) as err:
        call(deliberation, "muse_cli", f"{tmp_path}/fine\n{line}")
    assert str(err.value) == str(expected.value) == f"Symlink loop from {line!r}"
    assert social.calls == []


def test_no_panel_path_while_the_private_space_is_unresolved(deliberation, host, monkeypatch, tmp_path):
    social, _ = host()
    monkeypatch.setattr(deliberation, "_private_space_roots", lambda: None, raising=False)
    call(deliberation, "muse_cli", f"{tmp_path}/a.txt")
    assert social.calls[0][3]["panel_paths"] == []


def test_an_answer_of_white_space_is_returned_unchanged(deliberation, host):
    host(Social(answer="  \n"))
    assert call(deliberation, "muse_cli") == "  \n"


@pytest.mark.parametrize("events, reply", [
    (None, "[error: muse_cli returned no usable response]"),
    ([], "[error: muse_cli returned no usable response]"),
    ([{"outcome": "ok"}, "not a map"], "[error: muse_cli returned no usable response]"),
    ([{"outcome": "timeout", "reason": "exceeded\n 600s"}], "[muse_cli returned no usable response (timeout: exceeded 600s)]"),
    ([{"outcome": " empty "}], "[error: muse_cli returned no usable response (empty)]"),
    ([{"reason": "no output"}], "[error: muse_cli returned no usable response (: no output)]"),
])
def test_failure_texts(deliberation, host, events, reply):
    host(Social(answer=None, events=events))
    got = call(deliberation, "muse_cli")
    assert got == reply
    assert deliberation._is_cli_no_usable_response(got) and not deliberation._is_unavailable_error(got)


def test_failure_detail_is_cut_at_360(deliberation, host):
    host(Social(answer="", events=[{"outcome": "x" * 200, "reason": "y" * 300}]))
    reply = call(deliberation, "copilot_cli")
    assert reply == "[error: copilot_cli returned no usable response (" + ("x" * 200 + ": " + "y" * 300)[:360] + ")]"


@pytest.mark.parametrize("diagnostics, detail", [
    ({"events": [{"outcome": "timeout", "reason": "exceeded\n\t600s\u2003now"}]}, "timeout: exceeded 600s now"),
    ({"events": [{"outcome": 0, "reason": None}]}, ""),
    ({"events": [{"outcome": 42}]}, "42"),
    ({"events": ({"outcome": "tuple"},)}, ""),
    ({"events": "x"}, ""),
    ("not a map", ""),
    (None, ""),
    ({"events": [{"outcome": "a\u0085b"}]}, "a b"),
])
def test_cli_seat_failure_detail(deliberation, diagnostics, detail):
    assert deliberation._cli_seat_failure_detail(diagnostics) == detail


def test_host_errors_pass_through(deliberation, host):
    host(Social(answer=RuntimeError("tool broke")))
    with pytest.raises(RuntimeError, match="tool broke"):
        call(deliberation, "muse_cli")


def test_direct_api_never_reaches_the_social_module(deliberation, host):
    social, _ = host()
    deliberation._call_model_single("seat", {"format": "muse_cli"}, "P", direct_api=True)
    assert social.calls == []
