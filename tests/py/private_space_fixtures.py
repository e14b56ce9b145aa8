"""Fixtures shared by the private-space and context-file tests: a fresh HOME with its data
folder, and the host's stand-in workspace, store and redaction modules, reset per test."""
import logging
import types

import pytest

LOGGER = "kestrow.deliberation"
CONFIG_WARNING = "Invalid private-space configuration; withholding context"
OWNER_WARNING = "Owner private-root history unavailable; withholding context"


@pytest.fixture
def services(deliberation):
    import ai.frontend.a2_store as store
    import ai.frontend.paths as paths
    import ai.pii_redact as pii

    def reset():
        paths.WORKSPACES.update(items=[], mode="list")
        paths.CALLS.clear()
        store.STORE.update(configured=None, approved=[], mode="ok")
        pii.BEHAVIOUR.update(mode="ok", text="")
        pii.CALLS.clear()

    reset()
    yield types.SimpleNamespace(paths=paths, store=store, pii=pii)
    reset()


@pytest.fixture
def space(home, services, caplog):
    """HOME with helpers to place the marker files of the private-space configuration."""
    caplog.set_level(logging.WARNING, logger=LOGGER)
    base = home / ".kestrow"

    def mark(relative):
        target = base / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text("")
        return target

    return types.SimpleNamespace(
        home=home, base=base, personal=str(base / "personal"), mark=mark,
        config=lambda: mark("assistant/personal.json"), receipts=lambda: mark("owner/receipts.jsonl"),
        history=lambda: mark("frontend/private_roots.jsonl"),
        warnings=lambda: [r.getMessage() for r in caplog.records if r.name == LOGGER and r.levelno == logging.WARNING],
        services=services)
