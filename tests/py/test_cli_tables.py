"""The command-line seats' module tables and patterns, as the host reads them."""
import pathlib
import re

import pytest

BANNER_HEADER = pathlib.Path(__file__).resolve().parents[2] / "src" / "deliberation" / "cli_seats" / "banner.h"


def test_text_tables(deliberation):
    assert deliberation._CLI_USAGE_LIMIT_SUBSTRINGS == (
        "usage limit", "limit reached", "limit resets", "limit will reset", "weekly limit", "session limit",
        "out of usage", "out of extra usage")
    assert deliberation._CLI_INFRA_NOISE_PREFIXES == (
        "failed to authenticate", "oauth session expired", "individual quota reached",
        "error: individual quota reached")
    assert deliberation._PATH_STARTERS == ("/", "\\", "~")
    assert "~/x".startswith(deliberation._PATH_STARTERS)


def test_lookalikes_table(deliberation):
    table = deliberation._SLASH_LOOKALIKES
    assert table == str.maketrans({"\u2215": "/", "\u2044": "/", "\u29f8": "/", "\u2571": "/", "\u29f5": "\\",
                                   "\u2216": "\\", "\u29f9": "\\", "\u223c": "~", "\u02dc": "~", "\u2053": "~"})
    assert "\u2215a\u2216b\u2053".translate(table) == "/a\\b~"


def test_default_ignorable_ranges(deliberation):
    ranges = deliberation._DEFAULT_IGNORABLE
    assert len(ranges) == 17
    assert ranges[0] == (0x00AD, 0x00AD) and ranges[3] == (0x115F, 0x1160) and ranges[-1] == (0xE0000, 0xE0FFF)
    assert all(lo <= hi for lo, hi in ranges) and sorted(ranges) == list(ranges)


@pytest.mark.parametrize("name, pattern, flags", [
    ("_ANSI_RE", r"\x1b\[[0-9;]*[A-Za-z]", 0),
    ("_ASCII_ART_RE", r"^[\s/_\\|()`'.<>=*~+-]+$", 0),
    ("_PANEL_ANSWER_RE", r"\bverdict\b", re.IGNORECASE),
    ("_LIST_NUMBER", r"^(?:\d+|[a-zA-Z])[.)](?=\s|$)", 0),
    ("_DRIVE_PATH", r"^[A-Za-z]:[\\/]", 0),
])
def test_patterns(deliberation, name, pattern, flags):
    compiled = getattr(deliberation, name)
    assert isinstance(compiled, re.Pattern)
    assert compiled.pattern == pattern
    assert compiled.flags == re.UNICODE | flags


def test_attempt_tables(deliberation):
    permanent, transient = deliberation._PERMANENT_PATTERNS, deliberation._TRANSIENT_PATTERNS
    assert len(permanent) == 9 and len(transient) == 8
    assert all(isinstance(p, re.Pattern) and p.flags == re.UNICODE | re.IGNORECASE for p in permanent + transient)
    assert [len(p.pattern) for p in permanent][2::5] == [58, 121]
    assert len(permanent[8].pattern) == 225 and len(transient[0].pattern) == 58
    assert permanent[5].pattern == r"\bquota\b" and transient[7].pattern == r"\[scrub:\s*contaminated\b"


def test_banner_pattern_shape(deliberation):
    banner = deliberation._BANNER_LINE_RE
    assert banner.flags == re.UNICODE | re.IGNORECASE
    # One group of alternatives, none of which holds a group or a bar of its own.
    assert banner.pattern[0] == "(" and banner.pattern[-1] == ")" and banner.groups == 1
    assert len(banner.pattern[1:-1].split("|")) == 12
    assert banner.pattern.startswith(r"(\[Kestrow\]|GOVERNANCE ACTIVE|MCP server:\s*\d+|Mode: advisory|"
                                     r"v\d+\.\d+\.\d+\s*$|" + "\u2550{10,}|\u2713 Allowed|")


def _drawing():
    rows = []
    for line in BANNER_HEADER.read_text(encoding="utf-8").splitlines():
        if line.startswith("//  ") and set(line[2:]) <= set("/\\_ "):
            rows.append(line[2:])
    return rows


def test_every_row_of_the_drawn_name_is_a_banner_line(deliberation):
    rows = _drawing()
    assert len(rows) == 5
    fragments = re.compile("|".join(deliberation._BANNER_LINE_RE.pattern[1:-1].split("|")[7:]), re.IGNORECASE)
    for row in rows:
        assert fragments.search(row), row
        # Embedded in other text too, where the art rule cannot catch it.
        assert deliberation._scrub_cli_output("note " + row + " end\n" + "x" * 40) == "x" * 40
    # The gap in the top row may be any white space.
    assert fragments.search("____ \t  ________") and not fragments.search("____________")
