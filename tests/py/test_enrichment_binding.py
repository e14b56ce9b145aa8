"""Binding founder decisions through the real module: the switch, the portfolio anchor
sets and their cache, the anchor matcher, the memo reader and its cache, the selection
and the decisions block."""
import logging
import os
import pathlib

import pytest

LOGGER = "kestrow.deliberation"
RULE = "=" * 70


@pytest.fixture
def files(deliberation, monkeypatch, tmp_path):
    """The two anchor files, the memo folder and both caches, fresh for the test."""
    private = tmp_path / "kestrow" / "private" / "portfolio_anchors.json"
    portfolio = tmp_path / "kestrow" / "social_target_ventures.json"
    memos = tmp_path / "memory"
    monkeypatch.setattr(deliberation, "_PRIVATE_ANCHORS_CONFIG_PATH", private)
    monkeypatch.setattr(deliberation, "_PORTFOLIO_ANCHORS_CONFIG_PATH", portfolio)
    monkeypatch.setattr(deliberation, "_BINDING_MEMORY_DIR", memos)
    monkeypatch.setattr(deliberation, "_PORTFOLIO_ANCHORS_CACHE", None)
    monkeypatch.setattr(deliberation, "_BINDING_MEMORY_FILE_CACHE", {})

    class Files:
        def __init__(self):
            self.private, self.portfolio, self.memos = private, portfolio, memos

        def write(self, path, text, encoding="utf-8"):
            path.parent.mkdir(parents=True, exist_ok=True)
            if isinstance(text, bytes):
                path.write_bytes(text)
            else:
                path.write_text(text, encoding=encoding)
            return path

        def memo(self, name, text):
            return self.write(self.memos / name, text)

        def anchors(self, venture=(), decision=()):
            import json
            self.write(self.private, json.dumps({"venture_anchors": list(venture), "decision_anchors": list(decision)}))
            touch(self.private)

    return Files()


_tick = [0]


def touch(path):
    """A modification time no earlier write can share."""
    _tick[0] += 1
    t = 1_700_000_000_000_000_000 + _tick[0] * 1_000_000_000
    os.utime(path, ns=(t, t))


# --- the switch ------------------------------------------------------------------------

@pytest.mark.parametrize("layout,on", [
    ("empty file", True), ("not json", True), ("link to file", True),
    ("missing", False), ("dangling link", False), ("folder", False), ("no private folder", False),
])
def test_switch(deliberation, files, tmp_path, layout, on):
    p = files.private
    if layout in ("empty file", "not json", "link to file", "missing", "dangling link", "folder"):
        p.parent.mkdir(parents=True)
    if layout == "empty file":
        p.write_text("")
    elif layout == "not json":
        p.write_text("{{{")
        p.chmod(0)
    elif layout == "link to file":
        target = files.write(tmp_path / "target.json", "{}")
        p.symlink_to(target)
    elif layout == "dangling link":
        p.symlink_to(tmp_path / "nowhere")
    elif layout == "folder":
        p.mkdir()
    assert deliberation._binding_memory_enabled() is on


# --- portfolio anchor sets -----------------------------------------------------------------

def load(d):
    v, dec = d._load_portfolio_anchors()
    assert isinstance(v, frozenset) and isinstance(dec, frozenset)
    return set(v), set(dec)


def test_no_anchor_files(deliberation, files, caplog):
    with caplog.at_level(logging.DEBUG, logger=LOGGER):
        assert load(deliberation) == (set(), set())
    assert caplog.records == []
    assert deliberation._PORTFOLIO_ANCHORS_CACHE == ((0, 0), set(), set())


def test_entry_rule(deliberation, files):
    files.write(files.private, '{"venture_anchors": [" Acme Corp ", "acme corp", "", "   ", 5, null, ["x"], '
                               '"\u00c9COLE", "\u0130stanbul", "Half-Life"], "decision_anchors": "ab c"}')
    venture, decision = load(deliberation)
    assert venture == {"acme corp", "\u00e9cole", "i\u0307stanbul", "half-life"}
    assert decision == {"a", "b", "c"}


def test_both_files_feed_the_same_sets(deliberation, files):
    files.write(files.private, '{"venture_anchors": ["Acme"], "decision_anchors": ["pricing"], "other": [1]}')
    files.write(files.portfolio, '{"ventures": {"ACME": null, "Beta": {"x": 1}, "  ": 1, "": 2}, '
                                 '"binding_decision_anchors": ["Pricing", "hiring"]}')
    assert load(deliberation) == ({"acme", "beta"}, {"pricing", "hiring"})


@pytest.mark.parametrize("value", ["null", "false", "0", "0.0", '""', "[]", "{}"])
def test_empty_values_add_nothing(deliberation, files, value):
    files.write(files.private, f'{{"venture_anchors": {value}, "decision_anchors": ["d"]}}')
    assert load(deliberation) == (set(), {"d"})


def test_a_list_key_holding_a_map_gives_its_names(deliberation, files):
    files.write(files.private, '{"venture_anchors": {"Zed": 1}}')
    assert load(deliberation) == ({"zed"}, set())


@pytest.mark.parametrize("which,text,line", [
    ("private", "{not json", "LED-1721 private-anchor load failed (using empty defaults): "),
    ("private", "", "LED-1721 private-anchor load failed (using empty defaults): "),
    ("private", "\ufeff{}", "LED-1721 private-anchor load failed (using empty defaults): "),
    ("private", "[1, 2]", "LED-1721 private-anchor load failed (using empty defaults): "),
    ("private", "null", "LED-1721 private-anchor load failed (using empty defaults): "),
    ("portfolio", '{"ventures": ["Acme"], "binding_decision_anchors": ["x"]}',
     "STR-195 portfolio-anchor load failed (using defaults): "),
    ("portfolio", '{"ventures": "Acme"}', "STR-195 portfolio-anchor load failed (using defaults): "),
    ("portfolio", "7", "STR-195 portfolio-anchor load failed (using defaults): "),
])
def test_a_failed_file_adds_nothing_and_the_other_still_counts(deliberation, files, caplog, which, text, line):
    good_private = '{"venture_anchors": ["p"]}'
    good_portfolio = '{"ventures": {"q": 1}}'
    files.write(files.private, text if which == "private" else good_private)
    files.write(files.portfolio, text if which == "portfolio" else good_portfolio)
    with caplog.at_level(logging.DEBUG, logger=LOGGER):
        got = load(deliberation)
        again = load(deliberation)
    assert got == again == ({"q"} if which == "private" else {"p"}, set())
    messages = [r.getMessage() for r in caplog.records if r.name == LOGGER]
    assert len(messages) == 1 and messages[0].startswith(line)


def test_a_folder_in_place_of_a_file(deliberation, files, caplog):
    files.private.mkdir(parents=True)
    with caplog.at_level(logging.DEBUG, logger=LOGGER):
        assert load(deliberation) == (set(), set())
    assert deliberation._PORTFOLIO_ANCHORS_CACHE[0][1] != 0
    assert [r.getMessage().split(":")[0] for r in caplog.records] == ["LED-1721 private-anchor load failed (using empty defaults)"]


@pytest.mark.parametrize("content", [b'{"venture_anchors": ["\xff"]}', b'{"decision_anchors": true}',
                                     b'{"venture_anchors": 5}', b'{"venture_anchors": ["ok"], "decision_anchors": 2.5}'])
def test_uncaught_failures_leave_the_cache_as_it_was(deliberation, files, content):
    files.write(files.portfolio, '{"ventures": {"kept": 1}}')
    assert load(deliberation) == ({"kept"}, set())
    before = deliberation._PORTFOLIO_ANCHORS_CACHE
    files.write(files.private, content)
    touch(files.private)
    with pytest.raises((TypeError, ValueError)):
        deliberation._load_portfolio_anchors()
    assert deliberation._PORTFOLIO_ANCHORS_CACHE is before
    files.private.unlink()
    assert load(deliberation) == ({"kept"}, set())


def test_cache_follows_the_modification_times(deliberation, files):
    files.write(files.private, '{"venture_anchors": ["one"]}')
    touch(files.private)
    assert load(deliberation) == ({"one"}, set())
    key = deliberation._PORTFOLIO_ANCHORS_CACHE[0]
    assert key == (0, files.private.stat().st_mtime_ns)
    st = files.private.stat()
    files.write(files.private, '{"venture_anchors": ["two"]}')
    os.utime(files.private, ns=(st.st_atime_ns, st.st_mtime_ns))
    assert load(deliberation) == ({"one"}, set())  # an edit that keeps the time is not seen
    touch(files.private)
    assert load(deliberation) == ({"two"}, set())
    files.private.unlink()
    assert load(deliberation) == (set(), set())
    assert deliberation._PORTFOLIO_ANCHORS_CACHE[0] == (0, 0)


def test_the_cache_and_its_callers_share_two_frozensets(deliberation, files):
    files.write(files.private, '{"venture_anchors": ["one"], "decision_anchors": ["two"]}')
    first = deliberation._load_portfolio_anchors()
    key, venture, decision = deliberation._PORTFOLIO_ANCHORS_CACHE
    assert type(venture) is frozenset and type(decision) is frozenset
    assert first[0] is venture and first[1] is decision
    again = deliberation._load_portfolio_anchors()
    assert again[0] is venture and again[1] is decision
    assert deliberation._PORTFOLIO_ANCHORS_CACHE[1] is venture


def test_a_reset_cache_slot_reloads(deliberation, files):
    files.write(files.private, '{"venture_anchors": ["one"]}')
    touch(files.private)
    load(deliberation)
    st = files.private.stat()
    files.write(files.private, '{"venture_anchors": ["two"]}')
    os.utime(files.private, ns=(st.st_atime_ns, st.st_mtime_ns))
    deliberation._PORTFOLIO_ANCHORS_CACHE = None
    assert load(deliberation) == ({"two"}, set())


# --- the anchor matcher ---------------------------------------------------------------------

@pytest.mark.parametrize("question,context,found", [
    ("Should ACME raise prices?", "", {"acme"}),
    ("about the acmeville office", "", {"acme"}),
    ("we discuss the price", "model for next year", {"price model"}),
    ("nothing relevant", "at all", set()),
    ("Acme and its price model", "", {"acme", "price model"}),
])
def test_matcher(deliberation, files, question, context, found):
    files.anchors(venture=["Acme"], decision=["price model", "acme"])
    assert deliberation._extract_binding_anchors(question, context) == found


def test_matcher_with_no_anchors_and_bad_input(deliberation, files):
    assert deliberation._extract_binding_anchors("anything", "at all") == set()
    with pytest.raises(TypeError):
        deliberation._extract_binding_anchors("q", None)
    with pytest.raises(TypeError):
        deliberation._extract_binding_anchors(None, "c")


# --- the memo reader -------------------------------------------------------------------------

MEMO_CASES = [
    ("---\ndescription: Pricing is closed\n---\nBody here\n", ("Pricing is closed", "Body here")),
    ("---\n---\n", ("", "")),
    ("---\nname: x\n----\nbody", ("", "-\nbody")),
    ("----\ndescription: four\n---\nb", ("four", "b")),
    ("---description: inline\n---\nb", ("inline", "b")),
    ("\n---\ndescription: d\n---\nb", ("", "\n---\ndescription: d\n---\nb")),
    ("\ufeff---\ndescription: d\n---\nb", ("", "\ufeff---\ndescription: d\n---\nb")),
    ("---\ndescription: never closed\nbody", ("", "---\ndescription: never closed\nbody")),
    ("---\nDESCRIPTION: Upper\n---\n", ("Upper", "")),
    ("---\nDeScRiPtIoN:mixed\n---\n", ("mixed", "")),
    ("---\n  \tdescription:   indented  \n---\n", ("indented", "")),
    ("---\ndescription : spaced\n---\n", ("", "")),
    ("---\ndescriptions: longer\n---\n", ("", "")),
    ("---\ndescription:\ndescription: second\n---\n", ("", "")),
    ("---\ndescription: \"quoted\" # comment\n---\n", ("\"quoted\" # comment", "")),
    ("---\ntitle: t\n---\ndescription: in body\n", ("", "description: in body")),
    ("---\r\ndescription: crlf\r\n---\r\n\r\n  body\r\nline2\r", ("crlf", "body\nline2")),
    ("---\rdescription: cr\r---\rbody", ("cr", "body")),
    ("", ("", "")),
    ("  plain text, no front matter  \n", ("", "  plain text, no front matter")),
]


@pytest.mark.parametrize("content,expected", MEMO_CASES)
def test_memo_parser(deliberation, files, content, expected):
    path = files.write(files.memos / "feedback_case.md", content.encode("utf-8"))
    assert deliberation._load_one_feedback_memo(path) == ("case",) + expected


def test_body_is_cut_then_right_trimmed(deliberation, files):
    path = files.memo("feedback_cut.md", "---\n---\n" + "ab   " * 400)
    assert deliberation._load_one_feedback_memo(path, 7)[2] == "ab   ab"
    deliberation._BINDING_MEMORY_FILE_CACHE.clear()
    assert deliberation._load_one_feedback_memo(path, 8)[2] == "ab   ab"
    deliberation._BINDING_MEMORY_FILE_CACHE.clear()
    assert deliberation._load_one_feedback_memo(path, 0)[2] == ""
    deliberation._BINDING_MEMORY_FILE_CACHE.clear()
    assert len(deliberation._load_one_feedback_memo(path)[2]) == 797


@pytest.mark.parametrize("name,slug", [
    ("feedback_x_feedback_y.md", "x_y"),
    ("feedback_.md", ""),
    ("feedback_notes.old.md", "notes.old"),
    ("feedfeedback_back_x.md", "feedback_x"),
    ("feedback_Pricing.md", "Pricing"),
])
def test_slug_rule(deliberation, files, name, slug):
    path = files.memo(name, "x")
    assert deliberation._load_one_feedback_memo(path)[0] == slug
    assert deliberation._load_one_feedback_memo(str(path))[0] == slug


def test_cache_reuse(deliberation, files):
    path = files.memo("feedback_c.md", "---\ndescription: first\n---\nbody one")
    touch(path)
    first = deliberation._load_one_feedback_memo(path)
    entry = deliberation._BINDING_MEMORY_FILE_CACHE[str(path)]
    assert entry == (path.stat().st_mtime_ns, "c", "first", "body one")
    assert deliberation._load_one_feedback_memo(path, 2) == first  # the stored cut is kept
    st = path.stat()
    path.write_text("---\ndescription: second\n---\nbody two")
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
    assert deliberation._load_one_feedback_memo(path) == first
    touch(path)
    assert deliberation._load_one_feedback_memo(path) == ("c", "second", "body two")


def test_unreadable_memos_are_none_and_not_stored(deliberation, files):
    bad = files.write(files.memos / "feedback_bad.md", b"---\ndescription: \xff\n---\n")
    folder = files.memos / "feedback_dir.md"
    folder.mkdir()
    assert deliberation._load_one_feedback_memo(bad) is None
    assert deliberation._load_one_feedback_memo(folder) is None
    assert deliberation._load_one_feedback_memo(files.memos / "feedback_missing.md") is None
    assert deliberation._BINDING_MEMORY_FILE_CACHE == {}
    bad.write_text("fine now")
    touch(bad)
    assert deliberation._load_one_feedback_memo(bad) == ("bad", "", "fine now")


def test_surrogates_in_a_memo_are_ill_formed(deliberation, files):
    path = files.write(files.memos / "feedback_s.md", b"\xed\xa0\x80")
    assert deliberation._load_one_feedback_memo(path) is None


# --- the selection ---------------------------------------------------------------------------

def test_selection_order_limit_and_untouched_files(deliberation, files, monkeypatch):
    files.anchors(venture=["acme"])
    for i in range(10):
        files.memo(f"feedback_acme_{i}.md", f"---\ndescription: d{i}\n---\nbody {i}")
    read = []
    real = deliberation._load_one_feedback_memo

    def reader(fp, max_body_chars=800):
        assert isinstance(fp, pathlib.Path)
        read.append(fp.name)
        return real(fp, max_body_chars)

    monkeypatch.setattr(deliberation, "_load_one_feedback_memo", reader)
    got = deliberation._load_binding_feedback_memories("About Acme", "")
    assert [m[0] for m in got] == [f"acme_{i}" for i in range(8)]
    assert read == [f"feedback_acme_{i}.md" for i in range(8)]
    assert got[0] == ("acme_0", "d0", "body 0")


def test_selection_by_name_or_description_never_body(deliberation, files):
    files.anchors(decision=["pricing"])
    files.memo("feedback_pricing.md", "no front matter")
    files.memo("feedback_b.md", "---\ndescription: PRICING closed\n---\n")
    files.memo("feedback_c.md", "---\ndescription: other\n---\npricing in the body only")
    files.memo("Feedback_pricing.md", "x")
    files.memo("feedback_pricing.MD", "x")
    files.memo("feedback_pricing.md.bak", "x")
    (files.memos / "sub").mkdir()
    files.memo("sub/feedback_pricing.md", "x")
    got = deliberation._load_binding_feedback_memories("What about pricing?", "")
    assert [m[0] for m in got] == ["b", "pricing"]


def test_selection_name_order_is_code_point_order(deliberation, files):
    files.anchors(venture=["feedback"])
    for name in ("feedback_a_b.md", "feedback_a.md", "feedback_B.md"):
        files.memo(name, "x")
    got = deliberation._load_binding_feedback_memories("feedback", "")
    assert [m[0] for m in got] == ["B", "a", "a_b"]
    assert [m[0] for m in deliberation._load_binding_feedback_memories("feedback", "", max_memories=1)] == ["B"]


def test_unreadable_memo_and_matching_subfolder_are_skipped(deliberation, files):
    files.anchors(venture=["acme"])
    files.memo("feedback_acme1.md", "one")
    files.write(files.memos / "feedback_acme2.md", b"\xff")
    (files.memos / "feedback_acme2b.md").mkdir()
    files.memo("feedback_acme3.md", "three")
    got = deliberation._load_binding_feedback_memories("acme", "")
    assert [m[0] for m in got] == ["acme1", "acme3"]


def test_selection_folder_rules(deliberation, files, monkeypatch, tmp_path):
    files.anchors(venture=["acme"])
    files.memo("feedback_acme.md", "x")
    assert len(deliberation._load_binding_feedback_memories("acme", "")) == 1
    assert deliberation._load_binding_feedback_memories("acme", "", memory_dir=tmp_path / "missing") == []
    not_a_folder = files.write(tmp_path / "plain.txt", "x")
    assert deliberation._load_binding_feedback_memories("acme", "", memory_dir=not_a_folder) == []
    other = tmp_path / "other"
    other.mkdir()
    (other / "feedback_acme_other.md").write_text("y")
    assert [m[0] for m in deliberation._load_binding_feedback_memories("acme", "", memory_dir=str(other))] == [
        "acme_other"]


def test_missing_folder_never_computes_anchors(deliberation, files, monkeypatch):
    monkeypatch.setattr(deliberation, "_extract_binding_anchors", lambda q, c: pytest.fail("not expected"))
    assert deliberation._load_binding_feedback_memories("acme", "") == []


def test_no_anchors_reads_no_memo(deliberation, files):
    files.anchors(venture=["acme"])
    files.memo("feedback_acme.md", "x")
    assert deliberation._load_binding_feedback_memories("nothing here", "") == []
    assert deliberation._BINDING_MEMORY_FILE_CACHE == {}


# --- the decisions block ---------------------------------------------------------------------

HEAD = [RULE, "BINDING FOUNDER DECISIONS \u2014 CANNOT BE RE-LITIGATED", RULE,
        "The decisions below were CLOSED by the founder. Treat them as",
        "constraints on the question, not open positions to argue against.",
        "If your answer would re-open one of these, instead reason within it.", ""]
TAIL = [RULE, "END BINDING DECISIONS \u2014 proceed to the panel question.", RULE]


@pytest.mark.parametrize("memos,middle", [
    ([("pricing", "Pricing is closed", "We charge $20.")],
     ["### pricing", "Pricing is closed", "", "We charge $20.", ""]),
    ([("a", "", "body")], ["### a", "", "body", ""]),
    ([("a", "desc", "")], ["### a", "desc", ""]),
    ([("a", "", "")], ["### a", ""]),
    ([("a", "d1", "b1"), ("b", "d2", "line1\nline2")],
     ["### a", "d1", "", "b1", "", "### b", "d2", "", "line1\nline2", ""]),
])
def test_block_byte_for_byte(deliberation, memos, middle):
    block = deliberation._build_binding_decisions_block(memos)
    assert block == "\n".join(HEAD + middle + TAIL)
    assert not block.endswith("\n")


def test_block_of_no_memos(deliberation):
    assert deliberation._build_binding_decisions_block([]) == ""
    assert deliberation._build_binding_decisions_block(None) == ""
    assert len(deliberation._build_binding_decisions_block([("s", "d", "b")]).split("\n")) == 15


def test_built_in_anchors_are_one_empty_frozen_set(deliberation):
    assert deliberation._BINDING_VENTURE_ANCHORS is deliberation._BINDING_DECISION_ANCHORS
    assert deliberation._BINDING_VENTURE_ANCHORS == frozenset()
    assert isinstance(deliberation._BINDING_VENTURE_ANCHORS, frozenset)


def test_matcher_uses_a_replaced_loader(deliberation, files, monkeypatch):
    monkeypatch.setattr(deliberation, "_load_portfolio_anchors",
                        lambda: (frozenset({"acme"}), frozenset({"price", "acme"})))
    assert deliberation._extract_binding_anchors("ACME price", "") == {"acme", "price"}
    files.memo("feedback_acme.md", "x")
    assert [m[0] for m in deliberation._load_binding_feedback_memories("acme", "")] == ["acme"]


def test_built_in_anchors_seed_the_sets(deliberation, files, monkeypatch):
    monkeypatch.setattr(deliberation, "_BINDING_VENTURE_ANCHORS", frozenset({"Kept As Is"}))
    files.write(files.private, '{"venture_anchors": ["Other"]}')
    assert load(deliberation) == ({"Kept As Is", "other"}, set())
