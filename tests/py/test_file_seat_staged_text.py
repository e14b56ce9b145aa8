"""The text of a staged copy, rebuilt from the source and bound to the evidence."""
import hashlib
import types

import pytest

from file_seat_support import install, redactor, stage_env  # noqa: F401 - the shared fixture

MARK = "; the panel received only the text above]"


def sha(text):
    return hashlib.sha256(text.encode() if isinstance(text, str) else text).hexdigest()


def prepared(deliberation, *files):
    _, evidence = deliberation._prepare_context_files([str(f) for f in files])
    return evidence["files"]


def roots(env):
    return [str(env.home / ".kestrow" / "personal")]


def test_included_text_is_rebuilt(deliberation, stage_env):
    f = stage_env.work / "a.txt"
    f.write_text("key SECRET end")
    (entry,) = prepared(deliberation, f)
    pii = redactor()
    assert deliberation._staged_context_text(entry, roots(stage_env), pii) == "key [REDACTED] end"
    assert pii.calls == ["key SECRET end"]


def test_invalid_utf8_is_decoded_as_at_preparation(deliberation, stage_env):
    f = stage_env.work / "bin"
    f.write_bytes(b"\xef\xbb\xbfA\xe2\x82 B\xc0\xaf\xed\xa0\x80")
    (entry,) = prepared(deliberation, f)
    text = deliberation._staged_context_text(entry, roots(stage_env), redactor())
    assert text == b"\xef\xbb\xbfA\xe2\x82 B\xc0\xaf\xed\xa0\x80".decode("utf-8", "replace")


@pytest.mark.parametrize("status", ["withheld", "unreadable", None])
def test_entry_not_included_is_refused_before_the_file_is_opened(deliberation, stage_env, monkeypatch, status):
    opened = []
    monkeypatch.setattr(deliberation, "_read_context_source", lambda p, r: opened.append(p) or b"")
    entry = {"path": str(stage_env.work / "a"), "status": status}
    with pytest.raises(ValueError, match="^referenced file not stageable$"):
        deliberation._staged_context_text(entry, roots(stage_env), redactor())
    assert opened == []


def test_path_in_the_private_space_is_not_stageable(deliberation, stage_env):
    private = stage_env.home / ".kestrow" / "personal"
    private.mkdir(parents=True)
    f = stage_env.work / "a"
    f.write_text("a")
    (entry,) = prepared(deliberation, f)
    entry_private = dict(entry, path=str(private / "diary"))
    with pytest.raises(ValueError, match="^referenced file not stageable$"):
        deliberation._staged_context_text(entry_private, roots(stage_env), redactor())
    # Swapped for a link into the private space after preparation.
    (private / "diary").write_text("a")
    f.unlink()
    f.symlink_to(private / "diary")
    with pytest.raises(ValueError, match="^referenced file not stageable$"):
        deliberation._staged_context_text(entry, roots(stage_env), redactor())


def test_guarded_read_refusal_is_not_stageable(deliberation, stage_env, monkeypatch):
    f = stage_env.work / "a"
    f.write_text("a")
    (entry,) = prepared(deliberation, f)
    monkeypatch.setattr(deliberation, "_in_private_space", lambda p, r: False)

    def refused(path, private_roots):
        raise deliberation._PrivateSpaceRefused(path)

    monkeypatch.setattr(deliberation, "_read_context_source", refused)
    with pytest.raises(ValueError, match="^referenced file not stageable$"):
        deliberation._staged_context_text(entry, roots(stage_env), redactor())


def test_failures_in_the_order_of_the_checks(deliberation, stage_env):
    f = stage_env.work / "a"
    f.write_text("abc SECRET")
    (entry,) = prepared(deliberation, f)
    r = roots(stage_env)
    cases = [
        (dict(entry, source_sha256=None), redactor(), "referenced file changed since preparation"),
        (dict(entry, source_sha256=sha("x"), redacted_sha256=None), redactor(),
         "referenced file changed since preparation"),
        (entry, redactor(lambda t: t.upper()), "referenced file redaction mismatch"),
        (dict(entry, redacted_sha256=None, included_sha256=None), redactor(), "referenced file redaction mismatch"),
        (dict(entry, included_chars=3), redactor(), "referenced file included-text mismatch"),
        (dict(entry, included_sha256=sha("")), redactor(), "referenced file included-text mismatch"),
    ]
    for item, pii, message in cases:
        with pytest.raises(ValueError) as err:
            deliberation._staged_context_text(item, r, pii)
        assert str(err.value) == message
    f.write_text("abc SECRET appended")
    with pytest.raises(ValueError, match="^referenced file changed since preparation$"):
        deliberation._staged_context_text(entry, r, redactor())


@pytest.mark.parametrize("result", [{}, {"redacted": None}, {"redacted": 5}, ["redacted"]])
def test_redactor_result_without_text(deliberation, stage_env, result):
    f = stage_env.work / "a"
    f.write_text("abc")
    (entry,) = prepared(deliberation, f)
    pii = types.ModuleType("ai.pii_redact")
    pii.redact = lambda text: result
    with pytest.raises(ValueError, match="^referenced file redaction mismatch$"):
        deliberation._staged_context_text(entry, roots(stage_env), pii)


def test_missing_file_is_the_reads_os_error(deliberation, stage_env):
    f = stage_env.work / "a"
    f.write_text("abc")
    (entry,) = prepared(deliberation, f)
    f.unlink()
    with pytest.raises(OSError) as err:
        deliberation._staged_context_text(entry, roots(stage_env), redactor())
    assert err.value.errno == 2 and not isinstance(err.value, ValueError)


def test_truncated_entries_carry_the_marker(deliberation, stage_env):
    big = stage_env.work / "big"
    big.write_text("b" * 200001)
    small = stage_env.work / "small"
    small.write_text("0123456789")
    first, second = prepared(deliberation, big, small)
    assert first["truncation_reason"] == "per_file_char_limit"
    assert (second["included_chars"], second["truncation_reason"]) == (0, "total_char_limit")
    r = roots(stage_env)
    assert deliberation._staged_context_text(first, r, redactor()) == (
        "b" * 200000 + "\n... [truncated \u2014 per_file_char_limit" + MARK)
    assert deliberation._staged_context_text(second, r, redactor()) == "\n... [truncated \u2014 total_char_limit" + MARK


def test_empty_included_text(deliberation, stage_env):
    f = stage_env.work / "empty"
    f.write_text("")
    (entry,) = prepared(deliberation, f)
    assert entry["included_chars"] == 0
    assert deliberation._staged_context_text(entry, roots(stage_env), redactor()) == ""


@pytest.mark.parametrize("chars, error", [
    (None, "int() argument must be a string, a bytes-like object or a real number, not 'NoneType'"),
    ("x", "invalid literal for int() with base 10: 'x'"),
    (float("nan"), "cannot convert float NaN to integer"),
    (float("inf"), "cannot convert float infinity to integer"),
])
def test_bad_included_chars_is_a_value_error(deliberation, stage_env, chars, error):
    f = stage_env.work / "a"
    f.write_text("abc")
    (entry,) = prepared(deliberation, f)
    with pytest.raises(ValueError) as err:
        deliberation._staged_context_text(dict(entry, included_chars=chars), roots(stage_env), redactor())
    assert type(err.value) is ValueError and str(err.value) == error


@pytest.mark.parametrize("chars", ["3", 3.9, True, 10 ** 30])
def test_included_chars_read_as_int_does(deliberation, stage_env, chars):
    f = stage_env.work / "a"
    f.write_text("abcdef")
    (entry,) = prepared(deliberation, f)
    n = int(chars)
    item = dict(entry, included_chars=chars, included_sha256=sha("abcdef"[:n]))
    assert deliberation._staged_context_text(item, roots(stage_env), redactor()) == "abcdef"[:n]
