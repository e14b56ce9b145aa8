"""Stand-ins for the host modules the file-reading seats use (redactor, social, media)."""
import sys
import types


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
