"""The no-path-access guards: path-line detection and the provider-request scrubber."""
import random
import sys
import unicodedata

import pytest

PATH_LINES = [
    "/etc/passwd", "~/notes.md", "\\\\server\\share", "\\x", "C:\\Users\\me", "d:/data", "file:///etc/hosts",
    "FiLe:x", "- /etc/passwd", "* `~/x`", "> \"/srv/a\"", "\t  [(/srv/a)]", "\U0001F4C1 /srv/a", "./relative/x",
    "../up/x", "1. b) /srv/a", "a) C:\\x", "3) - 2. /x", "10) /x", "\u200b/srv/a", "\u00ad~/x", "\u202e/x",
    "\ufe0f/x", "\U000E0001/x", "\u0301/x", "C\u200b:\\x", "fi\u200ble:x", "\u2215srv", "\u2044srv",
    "\u29f8srv", "\u2571srv", "\u2216server", "\u29f5server", "\u29f9server", "\u223c/x", "\u2053x",
    "\uff0fsrv", "\uff3cserver", "\uff5e/x", "\uff23:\\x", "\u02dc/x", "\u00a0\u3000/x", "\u0661. /x",
]
OTHER_LINES = [
    "", "   ", "-----", "* * *", "please look at /etc/passwd", "1./x", "e.g. /x", "\u02dcx", "12:30 /x",
    "CC:\\x", "files: none",
]


@pytest.mark.parametrize("line", PATH_LINES)
def test_path_lines(deliberation, line):
    assert deliberation.has_path_line(line) is True
    assert deliberation.has_path_line("intro text\n" + line + "\nafter") is True


@pytest.mark.parametrize("line", OTHER_LINES)
def test_other_lines(deliberation, line):
    assert deliberation.has_path_line(line) is False


@pytest.mark.parametrize("sep", ["\n", "\r", "\r\n", "\x0b", "\x0c", "\x1c", "\x1d", "\x1e", "\x85", "\u2028", "\u2029"])
def test_every_line_boundary(deliberation, sep):
    assert deliberation.has_path_line("see" + sep + "/etc/passwd") is True


def test_several_texts(deliberation):
    assert deliberation.has_path_line() is False
    assert deliberation.has_path_line(None, "", "plain") is False
    assert deliberation.has_path_line(None, "plain", "x\n~/y") is True
    with pytest.raises(TypeError):
        deliberation.has_path_line(["/etc"])


# A reference written from the rule, on Python's own Unicode database.
def _python_head(m, line):
    s = unicodedata.normalize("NFKD", line)
    s = "".join(ch for ch in s if not _python_invisible(m, ch)).translate(m._SLASH_LOOKALIKES)
    while True:
        i = 0
        while i < len(s) and s[i] not in m._PATH_STARTERS and unicodedata.category(s[i])[0] not in "LN":
            i += 1
        s = s[i:]
        n = m._LIST_NUMBER.match(s)
        if not n:
            return s
        s = s[n.end():].lstrip()


def _python_invisible(m, ch):
    cp = ord(ch)
    return any(lo <= cp <= hi for lo, hi in m._DEFAULT_IGNORABLE) or \
        unicodedata.category(ch) in ("Cf", "Cc", "Cs", "Co", "Cn", "Mn", "Me")


def _python_has_path_line(m, *texts):
    for text in texts:
        for line in (text or "").splitlines():
            head = _python_head(m, line)
            if head.startswith(m._PATH_STARTERS) or m._DRIVE_PATH.match(head) or head.casefold().startswith("file:"):
                return True
    return False


def test_head_matches_python(deliberation):
    alphabet = ["/", "\\", "~", ":", ".", ")", " ", "\t", "-", "*", "`", "1", "23", "a", "B", "C:", "file:", "FILE",
                "\u2215", "\u2216", "\u223c", "\u02dc", "\u2053", "\uff0f", "\uff23", "\u200b", "\u00ad", "\u0301",
                "\U000E0020", "\ufeff", "\u0903", "\u00b2", "\u2160", "\u0661", "\u00e9", "e\u0301", "\ufb01",
                "\u2474", "\u00bd", "\U0001F600", "\u3000", "\u2028"]
    rng = random.Random(5)
    for _ in range(3000):
        line = "".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 8)))
        if "\u2028" in line:
            assert deliberation.has_path_line(line) is _python_has_path_line(deliberation, line), repr(line)
            continue
        assert deliberation._path_line_head(line) == _python_head(deliberation, line), repr(line)


def test_head_matches_python_on_random_code_points(deliberation):
    rng = random.Random(9)
    planes = [(0x20, 0x3000), (0x3000, 0x10000), (0x10000, 0x20000), (0x30000, 0x32400), (0xE0000, 0xE0200)]
    for _ in range(3000):
        chars = []
        for _ in range(rng.randrange(1, 6)):
            lo, hi = rng.choice(planes)
            ch = chr(rng.randrange(lo, hi))
            if 0xD800 <= ord(ch) <= 0xDFFF:
                continue
            chars.append(ch)
        line = "".join(chars)
        if any(c in line for c in "\n\r\x0b\x0c\x1c\x1d\x1e\x85\u2028\u2029"):
            continue
        assert deliberation._path_line_head(line) == _python_head(deliberation, line), repr(line)


def test_invisible_matches_python(deliberation):
    # Through the planes where a newer Unicode release assigned characters (0x30000...).
    for cp in list(range(0, 0x33000)) + list(range(0xE0000, 0xE1000)) + [0xF0000, 0x10FFFD, 0x10FFFF]:
        ch = chr(cp)
        assert deliberation._invisible(ch) is _python_invisible(deliberation, ch), hex(cp)


@pytest.mark.parametrize("line", ["\U00031350/etc/passwd", "\U0001E030/etc", "\U0001F6DC~/.ssh", "\U00011F00C:\\x"])
def test_characters_the_interpreter_does_not_know_are_invisible(deliberation, line):
    # Unassigned in the host's database (Unicode 14), assigned by later releases: the
    # guard must read them as the interpreter does, or a path behind one slips through.
    assert deliberation._invisible(line[0]) is True
    assert deliberation._path_line_head(line) == line[1:]
    assert deliberation.has_path_line(line) is True
    assert deliberation.has_path_line("see\n" + line) is True


def test_invisible_takes_one_character(deliberation):
    with pytest.raises(TypeError):
        deliberation._invisible("ab")


# --- the provider-request scrubber -------------------------------------------------------

@pytest.fixture
def scrub_module(deliberation):
    import ai.frontend.scrub as scrub
    scrub.BEHAVIOUR["mode"] = "ok"
    scrub.CALLS.clear()
    yield scrub
    scrub.BEHAVIOUR["mode"] = "ok"


def test_scrubs_each_text_in_order(deliberation, scrub_module):
    assert deliberation._provider_request_scrub("first", None, "", "second") == [
        "<provider_request_body:first>", "<provider_request_body:>", "<provider_request_body:>",
        "<provider_request_body:second>"]
    assert [c[1] for c in scrub_module.CALLS] == ["first", "", "", "second"]
    assert deliberation._provider_request_scrub() == []


@pytest.mark.parametrize("mode", ["lookup-fails", "not-callable", "hook-raises"])
def test_fails_closed(deliberation, scrub_module, mode):
    scrub_module.BEHAVIOUR["mode"] = mode
    with pytest.raises(ValueError) as err:
        deliberation._provider_request_scrub("secret body")
    assert type(err.value) is ValueError
    assert str(err.value) == "provider request scrubber unavailable"
    assert err.value.__cause__ is None and err.value.__context__ is None


def test_fails_closed_without_the_module(deliberation, scrub_module, monkeypatch):
    monkeypatch.setitem(sys.modules, "ai.frontend.scrub", None)
    with pytest.raises(ValueError, match="^provider request scrubber unavailable$"):
        deliberation._provider_request_scrub("body")


def test_host_value_error_passes_unchanged(deliberation, scrub_module):
    scrub_module.BEHAVIOUR["mode"] = "hook-value"
    with pytest.raises(scrub_module.InventoryLeak, match="inventory marker in request body"):
        deliberation._provider_request_scrub("body")
