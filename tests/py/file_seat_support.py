"""Stand-ins for the host modules the file-reading seats use, and a staging environment."""
import pwd
import sys
import types

import pytest


def redactor(fn=None):
    """An ai.pii_redact stand-in: redact(text) -> {"redacted": fn(text)}."""
    mod = types.ModuleType("ai.pii_redact")
    mod.calls = []

    def redact(text):
        mod.calls.append(text)
        return {"redacted": (fn or (lambda t: t.replace("SECRET", "[REDACTED]")))(text)}

    mod.redact = redact
    return mod


def install(monkeypatch, name, module):
    monkeypatch.setitem(sys.modules, name, module)
    parent, _, leaf = name.rpartition(".")
    if parent in sys.modules and module is not None:
        monkeypatch.setattr(sys.modules[parent], leaf, module, raising=False)
    elif parent in sys.modules:
        monkeypatch.delattr(sys.modules[parent], leaf, raising=False)


SEAT_GID = 4242


def make_seat_user():
    # Made per test: a struct_passwd still alive at interpreter exit makes CPython 3.11
    # report a spurious SystemError while it clears the pwd module.
    return pwd.struct_passwd(("museseat", "x", 4242, SEAT_GID, "", "/nonexistent", "/usr/sbin/nologin"))


class Social(types.ModuleType):
    """An ai.social stand-in that names one seat user and records the reachability asks."""

    def __init__(self, uid=0, reachable=True):
        super().__init__("ai.social")
        self.user = make_seat_user()
        self.uid = uid
        self.reachable = reachable
        self.asked = []

    def _muse_effective_uid(self):
        return self.uid

    def _muse_run_as_user(self):
        return self.user

    def _muse_path_reachable_by(self, path, run_as):
        self.asked.append((path, run_as))
        if isinstance(self.reachable, Exception):
            raise self.reachable
        return self.reachable


@pytest.fixture
def stage_env(tmp_path, monkeypatch):
    """HOME with no private-root stores, a staging root, and the three host stand-ins."""
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    root = tmp_path / "stage-root"
    root.mkdir()
    monkeypatch.setenv("KESTROW_PANEL_STAGING_ROOT", str(root))
    paths = types.ModuleType("ai.frontend.paths")
    paths.load_workspaces = lambda path: []
    install(monkeypatch, "ai.frontend.paths", paths)
    install(monkeypatch, "ai.pii_redact", redactor())
    social = Social()
    install(monkeypatch, "ai.social", social)
    work = tmp_path / "work"
    work.mkdir()
    return types.SimpleNamespace(home=home, root=root, social=social, user=social.user, work=work, tmp=tmp_path)


