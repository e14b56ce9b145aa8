"""The regex facility against Python's re: the engine's own patterns on a generated
corpus, a table of Python-isms, whole-range character classes and case equivalences,
compile errors and replacement templates.

Spans are compared in code points. The whole-range sweeps cover every code point: the
translated classes and case sets come from the interpreter's own database.
"""
import _sre
import random
import re
import warnings
import re._constants as sre
import re._parser

import pytest

I, M, S, X = re.I, re.M, re.S, re.X

BANNER_LINE = (
    r"(\[Kestrow\]|GOVERNANCE ACTIVE|MCP server:\s*\d+|Mode: advisory|v\d+\.\d+\.\d+\s*$"
    r"|═{10,}|✓ Allowed|____\s+________|/ //_/|\\__ \\|/ _  _/|\\__/\\__/)"
)
RETRY_LEAD = r"(?:retry[\s-]*after|try\s+again|resets?|available)[:\s]+(?:in\s+)?"

# (name, pattern, flags): every fixed pattern of the engine, with the flags it is
# compiled with.
ENGINE_PATTERNS = [
    ("ANSI_RE", r"\x1b\[[0-9;]*[A-Za-z]", 0),
    ("BANNER_LINE_RE", BANNER_LINE, I),
    ("ASCII_ART_RE", r"^[\s/_\\|()`'.<>=*~+-]+$", 0),
    ("PANEL_ANSWER_RE", r"\bverdict\b", I),
    ("PERMANENT_1", r"\[.*\bunavailable\b.*\bnot found in PATH\]", I),
    ("PERMANENT_2", r"\[.*\bskipped under INTERNAL_PYTEST_GUARD", I),
    ("PERMANENT_3", r"\b401\b|\b403\b|invalid\s*api\s*key|unauthorized|forbidden", I),
    ("PERMANENT_4", r"quota\s*exhausted|insufficient_quota|billing", I),
    ("PERMANENT_5", r"\[error: \w+ usage limit:", I),
    ("PERMANENT_6", r"\bquota\b", I),
    ("PERMANENT_7", r"\b429\b|rate[\s_-]*limit|ratelimit", I),
    ("PERMANENT_8", r"usage\s*limit|weekly\s*limit|session\s*limit|limit\s*reached|limit\s*resets"
                    r"|out\s*of\s*(extra\s*)?usage|hit\s*your.*limit", I),
    ("PERMANENT_9", r"credit[\s_-]*exhausted|credit_exhausted|out\s*of\s*credits|insufficient\s*credits"
                    r"|credit\s*balance|spending\s*limit|spend\s*limit|regain\s*access"
                    r"|specified\s*api\s*usage\s*limits|\b402\b|payment\s*required|balance\s*exhausted", I),
    ("TRANSIENT_1", r"\b5\d\d\b.*(overloaded|unavailable|gateway|server\s*error)", I),
    ("TRANSIENT_2", r"(529|502|503|504)\b", I),
    ("TRANSIENT_3", r"overloaded|server\s*error|gateway\s*timeout", I),
    ("TRANSIENT_4", r"connection\s*(reset|refused|aborted|timed\s*out)", I),
    ("TRANSIENT_5", r"(temporary|temporarily)\s*(failure|unavailable)", I),
    ("TRANSIENT_6", r"\[.*\btimed out after\b", I),
    ("TRANSIENT_7", r"\[.*\breturned empty response\]", I),
    ("TRANSIENT_8", r"\[scrub:\s*contaminated\b", I),
    ("DRIVE_PATH", r"^[A-Za-z]:[\\/]", 0),
    ("LIST_NUMBER", r"^(?:\d+|[a-zA-Z])[.)](?=\s|$)", 0),
    ("CLI_NO_USABLE_RESPONSE_RE",
     r"\[(?:error: )?(?:muse_cli|copilot_cli) returned no usable response(?:\]$| \()", 0),
    ("LOCAL_CLI_TIMEOUT",
     r"\[gemini(?: CLI timed out after [0-9]+s(?:; quota unknown)?|-family CLI exit -?[0-9]+: "
     r"reported timeout(?:; quota unknown)?; partial stdout excluded)\]", 0),
    ("RETRY_AFTER_HOURS", RETRY_LEAD + r"(\d+)\s*(?:h|hr|hrs|hour|hours)\b", I),
    ("RETRY_AFTER_MINUTES", RETRY_LEAD + r"(\d+)\s*(?:m|min|mins|minute|minutes)\b", I),
    ("RETRY_AFTER_SECONDS", RETRY_LEAD + r"(\d+)\s*(?:s|sec|secs|second|seconds)\b", I),
    ("RETRY_AFTER_BARE", r"retry[\s-]*after[:\s]+(\d+)(?!\s*[a-z0-9])", I),
    ("UNPARSED_WAIT_RE", RETRY_LEAD + r"\d+\s*(?!(?:s|sec|secs|second|seconds|m|min|mins|minute|minutes"
                                      r"|h|hr|hrs|hour|hours)\b)[a-z]+", I),
    ("ABSOLUTE_RESET_RE", r"(?:try\s+again|resets?|available|back)\s+(?:at|on)\s+"
                          r"(?:\w{3,9}\s+\d{1,2}|\d{1,2}\s+\w{3,9}|\d{4}-\d{2}-\d{2})", I),
    ("AUTH_FAILURE_RE", r"\b401\b|\b403\b|invalid\s*api\s*key|unauthorized|forbidden|authentication", I),
    ("TRANSPORT_FAILURE_RE", r"\b(5\d\d)\b|overloaded|gateway\s*timeout|server\s*error"
                             r"|connection\s*(reset|refused|aborted|timed\s*out)|timed out after"
                             r"|temporar(?:y|ily)\s*(failure|unavailable)", I),
    ("PATH_LINE", r"(?m)^/[^\n]+$", 0),
    ("READ_FAILURE", r"(?i)(?:permission denied|file not found|no such file|cannot read|can[\u2019']?t read"
                     r"|unable to read|could not read|couldn[\u2019']?t read|access denied"
                     r"|outside (?:the )?workspace|no permitted [\w -]*tool)", 0),
    ("QUOTED_SPAN_RE", r"""`[^`\n]*`|\"[^\"\n]*\"|\u201c[^\u201d\n]*\u201d|'VERDICT:[^'\n]*'""", I),
    ("VERDICT_ANY_RE", r"VERDICT:\s*([^\n]*)", I),
    ("AGREE_1", r"\bagree\s+with\s+modifications\b", I),
    ("AGREE_2", r"\b(?:final\s+)?vote\s*[:=]?\s*agree\b", I),
    ("AGREE_3", r"\b(?:i\s+)?(?:fully\s+|strongly\s+)?(?:agree|concur)\s+"
                r"(?:with\s+the\s+(?:plan|proposal|consensus|recommendation))\b", I),
    ("AGREE_4", r"\b(?:lock\s+(?:in|that\s+in)|adopt\s+(?:this|the|that))\b", I),
    ("AGREE_5", r"\bship\s+(?:it|this|the\s+(?:plan|proposal))\b", I),
    ("AGREE_6", r"\b(?:lgtm|looks\s+good\s+to\s+me|sounds\s+good)\b", I),
    ("AGREE_7", r"\b(?:i\s+)?(?:fully\s+)?(?:agree|concur|approve|endorse)\b", I),
    ("DISAGREE_1", r"\b(?:final\s+)?vote\s*[:=]?\s*disagree\b", I),
    ("DISAGREE_2", r"\b(?:i\s+)?(?:strongly\s+)?(?:disagree|reject|oppose)\s+"
                   r"(?:with\s+the\s+(?:plan|proposal|consensus|recommendation))\b", I),
    ("DISAGREE_3", r"\b(?:i\s+)?(?:strongly\s+)?(?:disagree|reject)\b", I),
    ("ABSTAIN_1", r"\b(?:final\s+)?vote\s*[:=]?\s*abstain\b", I),
    ("ABSTAIN_2", r"\b(?:i\s+)?abstain\b", I),
    ("REFUSAL_1", r"\bi(?:'m| am)? ?(?:'m )?(?:sorry[,.]? )?(?:but )?(?:i )?(?:cannot|can't|can not|am unable to"
                  r"|am not able to|will not|won't)\s+(?:fulfill|comply|assist|help|provide|analyz|perform"
                  r"|complete|engage|participate|do)", I),
    ("REFUSAL_2", r"\bthis request was blocked\b", I),
    ("REFUSAL_3", r"\bblocked by [^.\n]{0,40}filters?\b", I),
    ("REFUSAL_4", r"\bas an ai(?: language)? model,? i (?:cannot|can't)\b", I),
    ("REFUSAL_5", r"\bi(?:'m| am) unable to (?:analyz|assist|help|provide|comply|fulfill)", I),
    ("DISCLAIMER_1", r"\bi (?:did not|didn't|have not|haven't) (?:actually )?(?:analyz|review|assess|examin"
                     r"|read|evaluat|inspect)", I),
    ("DISCLAIMER_2", r"\bi reviewed nothing\b", I),
    ("DISCLAIMER_3", r"\bi (?:make|offer|have) no (?:finding|assessment|opinion|verdict|conclusion)", I),
    ("DISCLAIMER_4", r"\bno (?:actual )?(?:review|analysis) (?:was )?(?:performed|conducted|done)\b", I),
    ("DISCLAIMER_5", r"\bi am not (?:reviewing|assessing|evaluating) (?:this|the)\b", I),
    ("BANNER_1", r"^\s*usage:\s", I),
    ("BANNER_2", r"try '[^']*--help'", I),
    ("BANNER_3", r"^\s*i am \w[\w .-]{0,40}, an? (?:large language model|ai (?:model|assistant))", I),
    ("TOOL_REQUEST_RE", r"\[TOOL:\s*(\w+)((?:\s+\w+=\S+)*)\s*\]", I),
    ("TOOL_ARG_RE", r"(\w+)=(\S+)", 0),
    ("STR200_SENTENCE_SPLIT", r"(?<=[.!?])\s+(?=[A-Z\[\(\"'])", 0),
    ("BOILERPLATE_1", r"^\s*verdict:\s*(agree|disagree|abstain)", I),
    ("BOILERPLATE_2", r"^\s*verdict:\s*agree with modifications", I),
    ("BOILERPLATE_3", r"^\s*i (?:agree|disagree|concur)\b", I),
    ("BOILERPLATE_4", r"^\s*i strongly (?:agree|disagree)\b", I),
    ("BOILERPLATE_5", r"^\s*let me (?:work through|think through|reason through|walk through)", I),
    ("BOILERPLATE_6", r"^\s*(?:thanks|thank you)\b", I),
    ("BOILERPLATE_7", r"^\s*here(?:'s| is) my (?:take|response|view|analysis)", I),
    ("BOILERPLATE_8", r"^\s*as (?:i|we) (?:said|noted|mentioned)", I),
    ("STR200_PUNCT_RE", r"[^a-z0-9\s]", 0),
    ("STR200_WS_RE", r"\s+", 0),
]

# Patterns that the engine also uses anchored (match) or whole (fullmatch).
ANCHORED_USES = {"CLI_NO_USABLE_RESPONSE_RE", "TOOL_REQUEST_RE", "LOCAL_CLI_TIMEOUT"}

FILLER = [
    " ", " ", "  ", "\t", "\n", "\n", "\r\n", "\r", "\x0b", "\x0c", "\x1c", "\x1d", "\x1e", "\x1f",
    "\x85", "\xa0", "\u2028", "\u2029", "\u3000", "\u200b", "\ufeff",
    "[", "]", "[", "]", "(", ")", ":", ": ", ";", "-", "_", "=", ".", ",", "!", "?", "'", '"', "`",
    "\u201c", "\u201d", "\u2019", "/", "\\", "|", "*", "~", "+", "<", ">", "$", "^", "#", "%", "&",
    "\x1b", "\x1b[31m", "\x1b[0m", "\x1b[?25l", "═" * 9, "═" * 10, "✓ Allowed", "--help",
    "é", "ß", "ẞ", "Σ", "ς", "σ", "µ", "ı", "İ", "ſ", "\u212a", "\u0301", "٣", "５", "²", "Ⅻ", "Ω", "中",
    "\U0001F600", "\ud800", "\udfff", "\udc00x",
    "x", "A", "z", "0", "7", "12", "42", "503", "529", "401", "402", "429", "1999", "2026-07-01",
    "v1.2.3", "1.", "a)", "C:\\", "d:/", "/usr/bin", "/", "1h", "30m", "45 s", "3 days",
]

LOOKALIKES = {"i": ["ı", "İ"], "I": ["ı", "İ"], "s": ["ſ"], "S": ["ſ"], "k": ["\u212a"], "K": ["\u212a"]}


def keywords(pattern):
    """Words and number-like pieces of the pattern, as they could appear in a text."""
    words = re.findall(r"[A-Za-z_][A-Za-z_: ]{1,30}", pattern.replace(r"\s", " ").replace(r"\b", " "))
    words += re.findall(r"\d{2,}", pattern)
    return [w.strip() for w in words if w.strip()] or ["x"]


def vary(word, rnd):
    out = []
    for ch in word:
        r = rnd.random()
        if ch in LOOKALIKES and r < 0.08:
            out.append(rnd.choice(LOOKALIKES[ch]))
        elif r < 0.3:
            out.append(ch.swapcase())
        else:
            out.append(ch)
    return "".join(out)


SPACE_POOL = [" ", "\t", "\n", "\r", "\x0b", "\x0c", "\x1c", "\x1f", "\x85", "\xa0", "\u2028", "\u3000"]
WORD_POOL = ["a", "Z", "_", "é", "ß", "5", "٣", "ı", "İ", "ſ", "\u212a", "中"]
OTHER_POOL = ["-", ".", "!", "'", '"', "\u0301", "\u200b", "\ud800", "═", "/", "\\", "]", "["]
DIGIT_POOL = ["0", "7", "9", "٣", "５"]


def pick_from_class(items, rnd):
    if any(op is sre.NEGATE for op, _ in items) or rnd.random() < 0.1:
        return rnd.choice(WORD_POOL + OTHER_POOL + SPACE_POOL)
    op, av = rnd.choice(items)
    if op is sre.LITERAL:
        return chr(av)
    if op is sre.RANGE:
        return chr(rnd.choice([av[0], av[1], rnd.randint(av[0], av[1])]))
    pools = {
        sre.CATEGORY_DIGIT: DIGIT_POOL, sre.CATEGORY_SPACE: SPACE_POOL, sre.CATEGORY_WORD: WORD_POOL,
    }
    return rnd.choice(pools.get(av, OTHER_POOL + SPACE_POOL))


def generate(tree, rnd):
    """A text that (nearly always) matches the parsed pattern."""
    out = []
    for op, av in tree:
        if op is sre.LITERAL:
            out.append(chr(av))
        elif op is sre.NOT_LITERAL:
            out.append(rnd.choice([c for c in WORD_POOL + OTHER_POOL if c != chr(av)]))
        elif op is sre.ANY:
            out.append(rnd.choice(WORD_POOL + OTHER_POOL + [" ", "\t"]))
        elif op is sre.IN:
            out.append(pick_from_class(av, rnd))
        elif op is sre.BRANCH:
            out.append(generate(rnd.choice(av[1]), rnd))
        elif op in (sre.MAX_REPEAT, sre.MIN_REPEAT, sre.POSSESSIVE_REPEAT):
            lo, hi, sub = av
            out.extend(generate(sub, rnd) for _ in range(rnd.randint(lo, min(hi, lo + 3))))
        elif op is sre.SUBPATTERN:
            out.append(generate(av[-1], rnd))
        elif op is sre.ATOMIC_GROUP:
            out.append(generate(av, rnd))
        elif op is sre.ASSERT:
            # What a look-ahead or look-behind asks for stands where the assertion does.
            out.append(generate(av[1], rnd))
        elif op is sre.GROUPREF_EXISTS:
            out.append(generate(av[1] if av[2] is None or rnd.random() < 0.5 else av[2], rnd))
    return "".join(out)


def mutate(text, rnd):
    """Small edits that push a match to the edge: case, look-alikes, spaces, cuts."""
    chars = list(text)
    for _ in range(rnd.randint(0, 3)):
        if not chars:
            break
        k = rnd.randrange(len(chars))
        edit = rnd.random()
        if edit < 0.3:
            chars[k] = chars[k].swapcase()
        elif edit < 0.45 and chars[k] in LOOKALIKES:
            chars[k] = rnd.choice(LOOKALIKES[chars[k]])
        elif edit < 0.6 and chars[k].isspace():
            chars[k] = rnd.choice(SPACE_POOL)
        elif edit < 0.75:
            del chars[k]
        else:
            chars.insert(k, rnd.choice(FILLER))
    return "".join(chars)


def corpus(name, pattern, flags=0, count=250):
    rnd = random.Random(name)
    words = keywords(pattern)
    tree = re._parser.parse(pattern, flags)
    subjects = ["", " ", "\n", words[0], words[0].upper()]
    for n in range(count):
        if n % 2 == 0:
            core = generate(tree, rnd)
            if rnd.random() < 0.6:
                core = mutate(core, rnd)
            before = "".join(rnd.choice(FILLER) for _ in range(rnd.choice([0, 0, 1, 3])))
            after = "".join(rnd.choice(FILLER) for _ in range(rnd.choice([0, 0, 1, 3])))
            subjects.append(before + core + after)
            continue
        parts = []
        for _ in range(rnd.randint(1, 24)):
            if rnd.random() < 0.45:
                parts.append(vary(rnd.choice(words), rnd))
            else:
                parts.append(rnd.choice(FILLER))
        subjects.append("".join(parts))
    return subjects


def spans(m):
    if m is None:
        return None
    return [None if m.span(g) == (-1, -1) else m.span(g) for g in range(len(m.groups()) + 1)]


def python_profile(pattern, flags, subjects, repl):
    p = re.compile(pattern, flags)
    return [
        (spans(p.search(s)), [spans(m) for m in p.finditer(s)], p.sub(repl, s), p.split(s))
        for s in subjects
    ]


def assert_same_profile(probe, pattern, flags, subjects, repl=r"<\g<0>>"):
    ours = probe.regex_profile(pattern, flags, subjects, repl)
    theirs = python_profile(pattern, flags, subjects, repl)
    for subject, a, b in zip(subjects, ours, theirs):
        assert list(a) == list(b), f"{pattern!r} on {subject!r}"


@pytest.mark.parametrize("name,pattern,flags", ENGINE_PATTERNS, ids=[p[0] for p in ENGINE_PATTERNS])
def test_engine_patterns_match_as_python_does(probe, name, pattern, flags):
    subjects = corpus(name, pattern, flags)
    assert_same_profile(probe, pattern, flags, subjects)
    if name in ANCHORED_USES:
        for s in subjects[:80] + [s.strip() for s in subjects[:80]]:
            assert probe.regex_match(pattern, flags, s) == spans(re.match(pattern, s, flags)), s
            assert probe.regex_fullmatch(pattern, flags, s) == spans(re.fullmatch(pattern, s, flags)), s


def test_engine_patterns_hit_their_own_texts(probe):
    """The corpus is only useful if it makes the patterns match: these texts must."""
    texts = {
        "LOCAL_CLI_TIMEOUT": "[gemini-family CLI exit -9: reported timeout; quota unknown; partial stdout excluded]",
        "CLI_NO_USABLE_RESPONSE_RE": "[error: copilot_cli returned no usable response (exit 1)]",
        "TOOL_REQUEST_RE": "[tool: read_file path=/a/b  limit=3 ]",
        "RETRY_AFTER_MINUTES": "Rate limited. Try again in 30 minutes.",
        "ABSOLUTE_RESET_RE": "Your limit resets on July 4",
        "QUOTED_SPAN_RE": "a \u201cVERDICT: AGREE\u201d and 'verdict: no' and `x`",
        "STR200_SENTENCE_SPLIT": "Done.  \"Next\" one! [Then]",
        "BANNER_LINE_RE": "  /_/  \\_\\   /_____/    /____/   /_/      /_/ \\_\\   /_______/       \\__/\\__/",
    }
    by_name = {n: (p, f) for n, p, f in ENGINE_PATTERNS}
    for name, text in texts.items():
        pattern, flags = by_name[name]
        assert re.search(pattern, text, flags), name
        assert_same_profile(probe, pattern, flags, [text])


# (pattern, flags, subject): places where Python's re and PCRE2 part ways unless the
# facility bridges them.
PYTHONISMS = [
    # White space: Python's \s adds U+001C-001F and U+0085; U+200B and U+FEFF are not space.
    (r"\s", 0, "a\x1c\x1d\x1e\x1f\x85\xa0\u2028\u2029\u200b\ufeff\u180e b"),
    (r"[\S]+", 0, "ab\x1ccd\x85ef"),
    (r"[^\s]+", 0, "ab\x1ccd\x85ef"),
    (r"[^\S\n]+", 0, " \n\t\x1c\x85x"),
    (r"[\s\S]", 0, "a\n\ud800"),
    (r"[\s\w]+", 0, "ab \x1f_c-"),
    # Anchors.
    (r"a\Z", 0, "a\n"),
    (r"a$", 0, "a\n"),
    (r"a$", 0, "a\n\n"),
    (r"a$", M, "a\na\n"),
    (r"^", M, "a\nb\n"),
    (r"(?m)^", 0, "a\n"),
    (r"\Aa", 0, "aa"),
    (r"^|$", M, "a\nb"),
    (r"$", 0, "a\r\n"),
    # Escapes.
    (r"\u00e9\U0001F600", 0, "é😀"),
    (r"\x41\101\0", 0, "AA\x00"),
    (r"[\101-\103]+", 0, "ABCD"),
    (r"\.\-\/\"\'\`\ ", 0, ".-/\"'` "),
    (r"[\b]", 0, "a\bb"),
    # Groups and back-references.
    (r"(?P<w>\w+) (?P=w)", 0, "hello hello world world"),
    (r"(a)\1", I, "aA Aa"),
    (r"(a)|(b)", 0, "ab"),
    (r"(?P<q>\")?x(?(q)\")", 0, '"x" x'),
    (r"(a)?(?(1)b|c)", 0, "abc c"),
    (r"(?>a+)b|a++c", 0, "aab aac"),
    (r"(?<=\d{2})x", 0, "12x1x"),
    # Braces.
    (r"x{,2}", 0, "xxx"),
    (r"x{2,}", 0, "x xx xxx"),
    (r"x{}", 0, "x{}"),
    (r"x{,}", 0, "xxx"),
    (r"x{a}", 0, "x{a}"),
    (r"{", 0, "{"),
    (r"x{1,2", 0, "x{1,2"),
    (r"a{1, 2}", X, "a{1,2}"),
    # Unicode classes.
    (r"\d+", 0, "12٣४５²"),
    (r"\w+", 0, "é_ß\u0301x²½Ⅻ-中"),
    (r"\W+", 0, "é_ß\u0301x²½Ⅻ-中"),
    (r"\bfoo\b", 0, "foo_ foo- éfoo foo\u0301"),
    (r"\B", 0, ""),
    (r"\B", 0, "ab"),
    (r"\b", 0, ""),
    # Case: Python's extra equivalences and its asymmetric sharp s.
    (r"i", I, "Iıİi"),
    (r"I", I, "Iıİi"),
    (r"ı", I, "Iıİi"),
    (r"İ", I, "Iıİi"),
    (r"s", I, "Sſs"),
    (r"k", I, "K\u212ak"),
    (r"ß", I, "ẞßss"),
    (r"ẞ", I, "ßẞss"),
    (r"σ", I, "Σσς"),
    (r"µ", I, "Μμµ"),
    (r"[^i]", I, "ıİIa"),
    (r"[h-j]+", I, "İıIJh"),
    (r"[a-z]+", I, "KſİıABC"),
    (r"[^a-z]+", I, "KſİıABC!"),
    (r"\u0130", I, "i"),
    (r"[\w]", I, "A"),
    (r"(?i:A)a", 0, "aaAa"),
    (r"(?i:a(?-i:b))", 0, "AbAB"),
    # Dots and scoped flags.
    (r".", S, "\n"),
    (r"(?s:.)", 0, "a\n"),
    (r"(?-s:.)", S, "\n"),
    (r"(?m:^)b", 0, "a\nb"),
    (r"(?-m:^)b", M, "a\nb"),
    (r"a.c", 0, "a\nc abc"),
    # Verbose.
    (r"a b # comment" "\n" r" c", X, "abc"),
    (r"[ ]", X, " "),
    (r"a\ b", X, "a b"),
    (r"(?x) a | b ", 0, "ab"),
    ("a\u2028b", X, "a\u2028b"),
    ("a\x85b", X, "a\x85b"),
    # Empty matches in scans.
    (r"x*", 0, "abxd"),
    (r"\b", 0, "a b"),
    (r"(?=b)|b", 0, "abb"),
    (r"a|", 0, "aab"),
    (r"", 0, "ab"),
    # Lone surrogates.
    (r".", 0, "a\ud800b"),
    (r"[^a]", 0, "\udc00"),
    (r"\W", 0, "\ud800"),
    (r"\ud800", 0, "x\ud800"),
    (r"[\ud800-\udbff]+", 0, "\ud800\udbffa\udc00"),
    (r"\bx", 0, "\ud800x"),
    (r"(?i)\udc00", 0, "\udc00"),
    (r"\S+", 0, "a\udfffb c"),
]


@pytest.mark.parametrize("pattern,flags,subject", PYTHONISMS)
def test_pythonisms(probe, pattern, flags, subject):
    assert_same_profile(probe, pattern, flags, [subject])


def test_search_from_a_position(probe):
    for pattern, subject in [(r"^a", "aa"), (r"\ba", "ba a"), (r"(?<=b)a", "ba"), (r"a*", "xaa"), (r"$", "é\n")]:
        for pos in range(len(subject) + 2):
            assert probe.regex_search(pattern, 0, subject, pos) == spans(re.compile(pattern).search(subject, pos))


def every_text():
    return "".join(chr(c) for c in range(0x110000))


@pytest.mark.parametrize("pattern", [r"\w", r"\W", r"\d", r"\D", r"\s", r"\S", r".", r"[\w\s]", r"[^\d\S]",
                                     r"\b", r"\B", r"[\W\d]"])
def test_classes_over_every_code_point(probe, pattern):
    # Every match marked in place: equal texts mean equal matches at equal positions.
    text = every_text()  # surrogates included
    assert probe.regex_sub(pattern, 0, "|", text) == re.sub(pattern, "|", text)


def case_candidates(probe):
    """Code points with case behaviour in Python."""
    fixes = re._casefix._EXTRA_CASES
    return [c for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF and (_sre.unicode_iscased(c) or c in fixes)]


def test_ignorecase_equivalences_of_every_cased_character(probe):
    cands = case_candidates(probe)
    text = "".join(map(chr, cands))
    mismatches = []
    for c in cands:
        for pattern in (re.escape(chr(c)), "[" + re.escape(chr(c)) + "]"):
            ours = probe.regex_finditer(pattern, I, text)
            theirs = [spans(m) for m in re.finditer(pattern, text, I)]
            if ours != theirs:
                mismatches.append((hex(c), pattern))
        # A negated class matches nearly everything: compare what it leaves behind.
        negated = "[^" + re.escape(chr(c)) + "]"
        if probe.regex_sub(negated, I, "", text) != re.sub(negated, "", text, flags=I):
            mismatches.append((hex(c), negated))
    assert mismatches == []


@pytest.mark.parametrize("pattern", [
    r"[a-z]", r"[A-Z]", r"[^a-z]", r"[\u0370-\u03ff]", r"[\u0400-\u04ff]", r"[\u1c80-\u1c88]",
    r"[\u1e00-\u1eff]", r"[\U00010400-\U0001044f]", r"[\x00-\U0010ffff]", r"[k-t]", r"[\w-]",
])
def test_ignorecase_ranges(probe, pattern):
    text = "".join(map(chr, case_candidates(probe))) + "!-_ 1"
    assert probe.regex_finditer(pattern, I, text) == [spans(m) for m in re.finditer(pattern, text, I)]


BAD_PATTERNS = [
    "a{2}{3}", "a**", "a*??", "*a", "a|*", "^*", "(?P<a>x)(?P<a>y)", "[z-a]", r"[\w-z]", "[a", "[", "[^]",
    "(a", "a)", ")", r"\q", r"[\q]", r"\x4", r"\u12", r"\U00110000", r"\2(a)", r"(a\1)", r"\8", r"[\8]",
    "(?P=zz)", "(?P<1>x)", "(?P<>x)", "(?P<a", "(?Px)", "(?<x)", "(?", "(?z)", "(?i", "(?i-", "(?i-i:a)",
    "a(?i)b", "x{5,3}", "(?#note", "\\", "a\\", "(?(2)a|b)", "(?(1)a|b|c)", "(?(x)a)", "(?(0)a)", r"\777",
    r"[\777]", "(?L)a", "(?-u:a)", "a\n(", "(?x)a\n  (",
]


@pytest.mark.parametrize("pattern", BAD_PATTERNS)
def test_compile_errors_read_as_pythons(probe, pattern):
    with pytest.raises(re.error) as err:
        re.compile(pattern)
    assert probe.regex_compile_error(pattern, 0) == str(err.value)


TEMPLATES = [
    r"\1-\2", r"\g<k>", r"\g<0>", r"\g<2>\g<1>", r"\n\t\\\a\b\f\v\r", r"\-\.\ ", r"\0", r"\07", r"\101",
    r"\1\0", r"<\2>", "plain", "", "é\ud800", r"\g< 1>", r"\g<+2>", "\\g<\u0661>", r"\g<0_1>", r"\g<-0>",
]
BAD_TEMPLATES = [r"\q", r"\g", r"\g<", r"\g<x", r"\g<>", r"\g<9>", r"\3", "\\", r"\g<1a>", r"\g<nope>", r"\400", r"\10",
                 r"\g<99>", r"\g<12>", r"\g<007>", r"\g<-1>", r"\g<1__0>", r"\g<" + "9" * 30 + ">", r"\g<1073741823>"]


@pytest.mark.parametrize("template", TEMPLATES)
def test_replacement_templates(probe, template):
    pattern = r"(?P<k>\w+)=(\w+)?"
    subject = "a=1 b= c=33"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # 3.11 warns of names such as " 1"
        expected, expected_once = re.sub(pattern, template, subject), re.sub(pattern, template, subject, count=1)
    assert probe.regex_sub(pattern, 0, template, subject) == expected
    assert probe.regex_sub(pattern, 0, template, subject, 1) == expected_once


@pytest.mark.parametrize("template", BAD_TEMPLATES)
def test_bad_templates_fail_even_without_a_match(probe, template):
    pattern = r"(?P<k>\w+)=(\w+)?"
    with pytest.raises((re.error, IndexError)) as err:
        re.sub(pattern, template, "")
    # An unknown name is Python's IndexError; every other fault an re.error (a ValueError).
    with pytest.raises(IndexError if isinstance(err.value, IndexError) else ValueError) as ours:
        probe.regex_sub(pattern, 0, template, "")
    assert str(ours.value) == str(err.value)


def test_callable_replacement_and_split_limits(probe):
    pattern, subject = r"(\d+)|(x)", "a1bx22c333"
    assert probe.regex_sub_callable(pattern, 0, lambda s: f"<{s}>", subject) == \
        re.sub(pattern, lambda m: f"<{m.group()}>", subject)
    assert probe.regex_sub_callable(pattern, 0, str.upper, subject, 2) == \
        re.sub(pattern, lambda m: m.group().upper(), subject, count=2)
    for maxsplit in range(5):
        assert probe.regex_split(pattern, 0, subject, maxsplit) == re.split(pattern, subject, maxsplit=maxsplit)


def test_named_groups(probe):
    pattern = r"(?P<key>\w+)=(?P<value>\S+)|(?P<none>!)"
    assert probe.regex_group_by_name(pattern, 0, " k=v ", "value") == "v"
    assert probe.regex_group_by_name(pattern, 0, " k=v ", "none") is None
    assert probe.regex_group_by_name(pattern, 0, " k=v ", "unknown") is None


@pytest.mark.parametrize("pattern", [
    r"(?<=a|bc)x", r"(?<!a*)x", r"(?<=a?)x", r"(?<=(a|bc))x", r"(?<=a{2,3})x", r"(?<=(?:ab|cd))x", r"(?<=a{2})x",
    r"(?<=\d\w.[a-z])x", r"(?<=(a)\1)x", r"(a|bc)(?<=\1)x", r"(?<=\b)x", r"(?<=^a)x", r"(?<=a(?=bc))x",
    r"(?<=(?(1)a|bc))x", r"(?<=a|b|c)x", r"(?<=a|b(?<=c|de))x", r"(?<!(?i:ab))x", r"(?<=a+)x(",
])
def test_look_behind_needs_a_fixed_width(probe, pattern):
    try:
        re.compile(pattern)
        theirs = None
    except re.error as e:
        theirs = str(e)
    assert probe.regex_compile_error(pattern, 0) == theirs, pattern


# Lone surrogates in a subject travel as stand-ins from a private-use block the subject does
# not use (U+E000, U+E800 or U+F000, 2048 each): what a pattern says of surrogates or of
# such a block must still mean only that. (A subject using all three blocks and holding a
# surrogate is the one case left inexact.)
SURROGATE_PATTERNS = [r"\ue000", r"\ud800", r"[\ue000-\ue7ff]+", r"[\ud800-\udfff]+", r"[^\ue000]", r"[^\ud800]",
                      r"[\ud800\ue000]", r"[^\ud800\ue000]", r"(?i)[\ue001x]", r".", r"\W+", r"\S+", r"[\s\S]",
                      r"[^\ue000-\ue7ff]+", r"[\ue7ff\udfff]", r"\udfff|\ue7ff", r"(?<=\ud800)."]
SURROGATE_SUBJECTS = ["\ud800", "\ue000", "a\ud800\ue000b", "\udfff\ue7ff", "x\udc00y", "\ue123", "plain",
                      "\ud800\ue000\ue800", "\ue800\udbff\ue000\ue7ff\uf800"]


@pytest.mark.parametrize("pattern", SURROGATE_PATTERNS + [p.replace("ue0", "ue8").replace("ue7", "uef") for p in SURROGATE_PATTERNS])
def test_surrogates_and_the_private_use_block_stay_apart(probe, pattern):
    assert_same_profile(probe, pattern, 0, SURROGATE_SUBJECTS)
