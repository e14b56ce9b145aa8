"""Output scrubbing, the scrub log and the classification of finished runs."""
import json
import random
import re
import subprocess

import pytest

ANSWER = "The panel should adopt the second option."  # 41 characters


def scrub_records(home):
    path = home / ".kestrow" / "logs" / "scrub-debug.jsonl"
    return [json.loads(line) for line in path.read_text().splitlines()] if path.exists() else []


# --- scrubbing ---------------------------------------------------------------------------

@pytest.mark.parametrize("line, dropped", [
    ("[Kestrow] GOVERNANCE ACTIVE", True),
    ("[kestrow] governance active", True),
    ("MCP server: 3", True),
    ("MCP server: none", False),
    ("Kestrow V2.0.1  ", True),
    ("version v2.0.1 shipped today", False),
    ("\u2550" * 10, True),
    ("\u2550" * 9, False),
    ("--------", True),
    ("-------", False),
    ("|---|---|", True),
    ("======== x", False),
    ("\u2713 Allowed: Read", True),
    ("Mode: advisory", True),
    ("    __ __      ______    _____   ______     ____      ________ __          __", True),
    ("  / __/      / __/      \\__ \\    / /      / /_/ /   / /   / /   \\ \\  /\\  / /", True),
    ("words / _  _/ words", True),
    ("words \\__/\\__/ words", True),
    ("words ____ \t ________ words", True),
    ("words ___ ________ words", False),
])
def test_lines_dropped_or_kept(deliberation, home, line, dropped):
    out = deliberation._scrub_cli_output(line + "\n" + ANSWER)
    assert out == (ANSWER if dropped else line + "\n" + ANSWER)


def test_control_sequences(deliberation, home):
    assert deliberation._scrub_cli_output("\x1b[1;31mVERDICT: AGREE\x1b[0m") == "VERDICT: AGREE"
    assert deliberation._scrub_cli_output("\x1b[?25lcursor hidden") == "\x1b[?25lcursor hidden"
    assert scrub_records(home) == []


@pytest.mark.parametrize("raw", ["", None])
def test_empty_input(deliberation, home, raw):
    assert deliberation._scrub_cli_output(raw) == ""
    assert scrub_records(home) == []


def test_marker_and_record(deliberation, home):
    raw = "\x1b[0m[Kestrow] GOVERNANCE ACTIVE\r\n________\nVERDICT: AGREE \u00e9\n"
    out = deliberation._scrub_cli_output(raw, "claude")
    assert out == ("[scrub: contaminated output, banner_hits=1, art_hits=1, raw_len=%d, "
                   "see ~/.kestrow/logs/scrub-debug.jsonl]" % len(raw))
    assert not deliberation._is_error_sentinel(out)
    (rec,) = scrub_records(home)
    assert list(rec) == ["ts", "source", "raw_len", "cleaned_len", "banner_hits", "ascii_art_hits",
                         "total_lines", "raw_preview", "cleaned_preview"]
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", rec["ts"])
    assert rec == dict(rec, source="claude", raw_len=len(raw), cleaned_len=16, banner_hits=1, ascii_art_hits=1,
                       total_lines=3, raw_preview=raw, cleaned_preview="VERDICT: AGREE \u00e9")
    line = (home / ".kestrow" / "logs" / "scrub-debug.jsonl").read_text()
    assert line.isascii() and line.endswith("}\n") and json.dumps(rec) + "\n" == line


def test_long_answer_survives_and_previews_are_cut(deliberation, home):
    answer = "a" * 700
    assert deliberation._scrub_cli_output("--------\n" + answer + "\n") == answer
    (rec,) = scrub_records(home)
    assert rec["raw_preview"] == ("--------\n" + answer)[:500] and rec["cleaned_preview"] == answer[:500]


def test_threshold(deliberation, home):
    assert deliberation._scrub_cli_output("--------\n" + "a" * 29).startswith("[scrub: ")
    assert deliberation._scrub_cli_output("--------\n" + "a" * 30) == "a" * 30


def test_unwritable_log(deliberation, home):
    (home / ".kestrow").mkdir()
    (home / ".kestrow" / "logs").write_text("in the way")
    assert deliberation._scrub_cli_output("--------\n" + ANSWER) == ANSWER
    assert deliberation._scrub_cli_output("--------\nshort").startswith("[scrub: contaminated output, ")


def test_non_text_output_raises(deliberation, home):
    with pytest.raises(TypeError):
        deliberation._scrub_cli_output(b"bytes output")


def _python_scrub(m, raw):
    if not raw:
        return ""
    text = m._ANSI_RE.sub("", raw)
    kept, banner, art = [], 0, 0
    for line in text.splitlines():
        if m._BANNER_LINE_RE.search(line):
            banner += 1
            continue
        s = line.strip()
        if len(s) >= 8 and m._ASCII_ART_RE.match(s):
            art += 1
            continue
        kept.append(line)
    cleaned = "\n".join(kept).strip()
    if banner + art and len(cleaned) < 30:
        return (f"[scrub: contaminated output, banner_hits={banner}, art_hits={art}, raw_len={len(raw)}, "
                "see ~/.kestrow/logs/scrub-debug.jsonl]")
    return cleaned


def test_scrub_matches_python_re(deliberation, home):
    pieces = ["\n", "\r\n", "\r", "\u2028", "\x1c", "\x0b", " ", "\t", "\u3000", "\x1b[0m", "\x1b[?7h", "\x1b[12;3H",
              "[Kestrow]", "governance active", "MCP server:", " 7", "mode: ADVISORY", "v1.2.3", "V10.0.0 ",
              "\u2550" * 5, "\u2713 Allowed", "/ //_/", "\\__ \\", "/ _  _/", "\\__/\\__/", "____", "________",
              "--", "==", "|", "()", "`'", "<>", "*~+", "_/", "word", "VERDICT: AGREE", "\u00e9", "x" * 12, "1"]
    rng = random.Random(11)
    for _ in range(2000):
        raw = "".join(rng.choice(pieces) for _ in range(rng.randrange(0, 14)))
        assert deliberation._scrub_cli_output(raw, "t") == _python_scrub(deliberation, raw), repr(raw)


# --- classification of a finished run --------------------------------------------------------

def run(rc, out="", err=""):
    return subprocess.CompletedProcess(["tool"], rc, out, err)


@pytest.mark.parametrize("result, expected", [
    (run(127, "[Kestrow] GOVERNANCE ACTIVE\n"),
     "[error: claude exit 127: [scrub: contaminated output, banner_hits=1, art_hits=0, raw_len=28, "
     "see ~/.kestrow/logs/scrub-debug.jsonl]]"),
    (run(1), "[error: claude exit 1: no output]"),
    (run(1, None, None), "[error: claude exit 1: no output]"),
    (run(1, "", "starting\nok\n  You've hit your WEEKLY LIMIT \u00b7 resets Mon  \nbye\n"),
     "[error: claude exit 1: You've hit your WEEKLY LIMIT \u00b7 resets Mon]"),
    (run(1, "some output", "x\nsession limit reached\n"), "[error: claude exit 1: session limit reached]"),
    (run(1, "o" * 1000), "[error: claude exit 1: " + "o" * 300 + "]"),
    (run(-9), "[error: claude exit -9: no output]"),
    (run(0, "", "one line\n"), "[claude error: one line]"),
    (run(0, "", "  \n "), "[claude error:]"),
    (run(0, "FAILED TO AUTHENTICATE: OAuth session expired"),
     "[claude auth/quota failure: FAILED TO AUTHENTICATE: OAuth session expired]"),
    (run(0, "Note: failed to authenticate"), "Note: failed to authenticate"),
    (run(0, "Failed to authenticate" + "x" * 578), "Failed to authenticate" + "x" * 578),
    (run(0, "You are out of extra usage"), "[error: claude usage limit: You are out of extra usage]"),
    (run(0, "Limit resets soon. Verdict: AGREE"), "Limit resets soon. Verdict: AGREE"),
    (run(0, "limit resets; verdicts pending"), "[error: claude usage limit: limit resets; verdicts pending]"),
    (run(0, "limit resets " + "x" * 600), "limit resets " + "x" * 600),
    (run(0), "[claude returned empty response]"),
    (run(0, None, None), "[claude returned empty response]"),
    (run(0, "  VERDICT: AGREE\n\n"), "VERDICT: AGREE"),
])
def test_classify_cli_result(deliberation, home, result, expected):
    assert deliberation._classify_cli_result(result, "claude") == expected


def test_classify_takes_any_object_with_the_three_attributes(deliberation, home):
    class Finished:
        returncode, stdout, stderr = 0, "answer", None
    assert deliberation._classify_cli_result(Finished(), "codex") == "answer"
    with pytest.raises(AttributeError):
        deliberation._classify_cli_result(object(), "codex")


def test_empty_response_text_is_no_sentinel(deliberation, home):
    assert not deliberation._is_error_sentinel(deliberation._classify_cli_result(run(0), "codex"))


@pytest.mark.parametrize("low, expected", [
    ("verdict: agree", True), ("final verdict", True), ("verdicts", False), ("verdict_1", False),
    ("verdict2", False), ("xverdict", False), ("VERDICT", True),
])
def test_panel_answer(deliberation, low, expected):
    assert deliberation._looks_like_panel_answer(low) is expected
    assert bool(deliberation._PANEL_ANSWER_RE.search(low)) is expected
