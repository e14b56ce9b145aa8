"""A panel of one end to end with the module's own operations: only the seat call and the
panel are stood in; the self-debate's transcript is saved by the real saving step."""
import json
import os

import pytest


@pytest.fixture
def one_seat(deliberation, monkeypatch, home, tmp_path):
    calls = []
    monkeypatch.setattr(deliberation, "get_models_config",
                        lambda *a, **k: {"codex": {"enabled": True, "format": "codex_cli", "backend": "cli",
                                                   "name": "Codex"}})
    monkeypatch.setattr(deliberation, "_call_model",
                        lambda mid, cfg, prompt, system_prompt: calls.append(prompt) or f"turn {len(calls)}")
    monkeypatch.setattr(deliberation, "DELIBERATION_DIR", tmp_path / "deliberations")
    monkeypatch.setenv("KESTROW_AUTO_ATTEST", "0")
    return calls


def test_the_self_debate_is_saved_and_summarised(deliberation, one_seat, tmp_path):
    got = deliberation.deliberate("Ship it?", "ctx")
    assert (got["status"], got["model"], got["synthesis"]) == ("completed", "Codex", "turn 3")
    saved = got["transcript_saved"]
    assert os.path.dirname(saved) == str(tmp_path / "deliberations")
    with open(saved, "rb") as f:
        data = f.read()
    record = json.loads(data)
    assert data.decode() == json.dumps(record, indent=2)
    assert [r["response"] for r in record["rounds"]] == ["turn 1", "turn 2", "turn 3"]
    assert "saved_to" not in record


def test_under_no_path_access_the_engine_named_file_never_overwrites_another(deliberation, one_seat, home):
    first = deliberation.deliberate("Ship it?", no_path_access=True)["transcript_saved"]
    second = deliberation.deliberate("Ship it?", no_path_access=True)["transcript_saved"]
    folder = os.path.join(str(home), ".kestrow", "assistant", "deliberations")
    assert os.path.dirname(first) == folder and os.path.dirname(second) == folder
    assert first != second and os.path.exists(first) and os.path.exists(second)
