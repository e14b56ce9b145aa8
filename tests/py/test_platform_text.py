"""platform::text against the Python str / unicodedata / codec behaviour it imitates.

The whole-range tests run over every code point: the engine's character database is
the interpreter's own, unassigned code points included.
"""
import random
import struct
import sys
import unicodedata

import pytest

MAX_CP = 0x110000
SURROGATES = range(0xD800, 0xE000)


@pytest.fixture(scope="module")
def every_code_point():
    """Every code point, surrogates, private use and unassigned ones included."""
    return range(MAX_CP)


@pytest.fixture(scope="module")
def every_text(every_code_point):
    return "".join(chr(c) for c in every_code_point)


def first_difference(ours, theirs, chars):
    """The first character whose mapping differs, for a readable failure."""
    for ch in chars:
        a, b = ours(ch), theirs(ch)
        if a != b:
            return f"U+{ord(ch):04X}: ours {a!r}, Python {b!r}"
    return "only in context"


# --- characters -------------------------------------------------------------------------

def test_categories_match_over_every_code_point(probe, every_text):
    ours = probe.text_category(every_text)
    theirs = [unicodedata.category(ch) for ch in every_text]
    assert ours == theirs


def identifier_traits(ch):
    return (1 if ch.isidentifier() else 0) | (2 if ("a" + ch).isidentifier() else 0)


def case_traits(ch):
    # Cased is Lowercase, Uppercase or Lt; Python shows Case_Ignorable only through
    # lower()'s final-sigma rule.
    cased = ch.islower() or ch.isupper() or ch.istitle()
    if cased:
        ignorable = ("1" + ch + "\u03a3").lower()[-1] == "\u03c3"
    else:
        ignorable = ("A" + ch + "\u03a3").lower()[-1] == "\u03c2"
    return (1 if cased else 0) | (2 if ignorable else 0)


@pytest.mark.parametrize("name, python", [
    ("text_is_space", str.isspace),
    ("text_is_alnum", str.isalnum),
    ("text_is_alpha", str.isalpha),
    ("text_is_decimal", str.isdecimal),
    ("text_is_printable", str.isprintable),
    ("text_decimal_value", lambda ch: unicodedata.decimal(ch, -1)),
    ("text_identifier_traits", identifier_traits),
    ("text_case_traits", case_traits),
])
def test_character_classes_match(probe, every_text, name, python):
    ours = getattr(probe, name)(every_text)
    theirs = [python(ch) for ch in every_text]
    if ours != theirs:
        cp = next(c for c in range(MAX_CP) if ours[c] != theirs[c])
        pytest.fail(f"U+{cp:04X}: ours {ours[cp]!r}, Python {theirs[cp]!r}")


@pytest.mark.parametrize("ch", ["\U00031350", "\U0001E030", "\U0001F6DC", "\U0001FAE8", "\U00011F00", "\u0CF3"])
def test_characters_of_a_newer_unicode_read_as_the_interpreter_reads_them(probe, ch):
    # Assigned by Unicode 15, unassigned to the host: no letter, no digit, no mapping.
    assert probe.text_category(ch) == [unicodedata.category(ch)]
    for form in ("NFKD", "NFKC", "NFC", "NFD"):
        assert getattr(probe, "text_" + form.lower())(ch + "/etc") == unicodedata.normalize(form, ch + "/etc")
    assert probe.text_repr_str(ch) == repr(ch)
    assert probe.text_parse_int("1" + ch) is None


def test_unassigned_and_surrogate_categories(probe):
    assert probe.text_category("\ud800\udfff\u0378\U0010ffff\ue000") == ["Cs", "Cs", "Cn", "Cn", "Co"]


# --- case --------------------------------------------------------------------------------

@pytest.mark.parametrize("name, python", [
    ("text_lower", str.lower),
    ("text_upper", str.upper),
    ("text_casefold", str.casefold),
])
def test_case_mappings_over_every_code_point(probe, every_text, name, python):
    ours = getattr(probe, name)
    if ours(every_text) != python(every_text):
        pytest.fail(first_difference(ours, python, every_text))


def test_final_sigma_on_random_contexts(probe):
    # Cased letters, case-ignorables (some of them cased too: U+02B0, U+0345) and others.
    alphabet = ["\u03a3", "A", "a", "'", ".", " ", "1", "\u0301", "\u02b0", "\u0345", "\u00ad", "\u1f88"]
    rng = random.Random(7)
    for _ in range(3000):
        s = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 8)))
        assert probe.text_lower(s) == s.lower(), repr(s)


@pytest.mark.parametrize("s", [
    "\u03a3", "\u0391\u03a3", "\u0391\u03a3\u0391", "\u0391'\u03a3", "\u0391\u03a3'", "\u0391\u03a3'\u0391",
    "\u0391\u03a3\u03a3", "\u0130", "\u0130stanbul", "\u00df\ufb03\u0149\u1f80", "\ud800\u03a3", "A\ud800\u03a3",
])
def test_case_edges(probe, s):
    assert probe.text_lower(s) == s.lower()
    assert probe.text_upper(s) == s.upper()
    assert probe.text_casefold(s) == s.casefold()


# --- normalisation -------------------------------------------------------------------------

FORMS = [("text_nfkd", "NFKD"), ("text_nfkc", "NFKC"), ("text_nfc", "NFC"), ("text_nfd", "NFD")]


@pytest.mark.parametrize("name, form", FORMS)
def test_normalization_over_every_code_point(probe, every_code_point, name, form):
    # Each character alone, and all of them in a row (composition across neighbours).
    chars = [chr(c) for c in every_code_point]
    ours = getattr(probe, name)
    joined = "\x00".join(chars)
    if ours(joined) != unicodedata.normalize(form, joined):
        pytest.fail(first_difference(ours, lambda s: unicodedata.normalize(form, s), chars))
    whole = "".join(chars)
    assert ours(whole) == unicodedata.normalize(form, whole)


@pytest.mark.parametrize("name, form", FORMS)
def test_normalization_reorders_and_composes_random_marks(probe, name, form):
    # Bases, marks of several combining classes, Hangul jamo, compatibility forms.
    alphabet = list("aeoAEO") + ["\u0301", "\u0300", "\u0323", "\u031b", "\u0345", "\u0308", "\u05b0",
                                 "\u1100", "\u1161", "\u11a8", "\uac00", "\ufb01", "\u00bd", "\u1e9b",
                                 "\u212b", "\u0344", "\u0f73", "\ud800"]
    rng = random.Random(11)
    for _ in range(3000):
        s = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 10)))
        assert getattr(probe, name)(s) == unicodedata.normalize(form, s), repr(s)


def test_normalization_handles_long_mark_runs(probe):
    s = "a" + "\u0301\u0323" * 3000  # Python itself is quadratic here
    assert probe.text_nfc(s) == unicodedata.normalize("NFC", s)


# --- white space, lines, splitting -------------------------------------------------------

WS_ALPHABET = ["a", "b", "\u00e9", "\u4e2d", "\U0001f600", "\ud800", "\u200b", "\u180e", "\ufeff"] + [
    chr(c) for c in range(MAX_CP) if chr(c).isspace()] + ["\r\n"]


def random_texts(seed, count=3000, alphabet=WS_ALPHABET, longest=8):
    rng = random.Random(seed)
    for _ in range(count):
        yield "".join(rng.choice(alphabet) for _ in range(rng.randint(0, longest)))


def test_strip_family_matches(probe):
    for s in random_texts(1):
        assert probe.text_strip(s) == s.strip(), repr(s)
        assert probe.text_strip_view(s) == s.strip(), repr(s)
        assert probe.text_lstrip(s) == s.lstrip(), repr(s)
        assert probe.text_rstrip(s) == s.rstrip(), repr(s)


def test_strip_chars_matches(probe):
    rng = random.Random(2)
    for s in random_texts(2):
        chars = "".join(rng.choice(WS_ALPHABET) for _ in range(rng.randint(0, 3)))
        assert probe.text_strip_chars(s, chars) == s.strip(chars), (s, chars)


def test_splitting_matches(probe):
    for s in random_texts(3):
        assert probe.text_splitlines(s) == s.splitlines(), repr(s)
        assert probe.text_split_lf(s) == s.split("\n"), repr(s)
        assert probe.text_split_whitespace(s) == s.split(), repr(s)


@pytest.mark.parametrize("s", ["", "\n", "a\n", "\n\n", "a\r\nb", "a\r\rb", "\r", "x\x1cy\x1dz\x1e", "\u2028\u2029\x85"])
def test_splitlines_edges(probe, s):
    assert probe.text_splitlines(s) == s.splitlines()


def test_replace_matches(probe):
    rng = random.Random(4)
    alphabet = ["a", "b", "\u00e9", "\U0001f600", "\ud800"]
    for s in random_texts(4, alphabet=alphabet):
        old = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 2)))
        new = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 2)))
        assert probe.text_replace(s, old, new) == s.replace(old, new), (s, old, new)


# --- code points, lengths and cuts ---------------------------------------------------------

CUT_ALPHABET = ["a", "\u00e9", "\u4e2d", "\U0001f600", "\ud800", "\udfff"]


def test_code_points_round_trip(probe):
    for s in random_texts(5, alphabet=CUT_ALPHABET, longest=12):
        assert probe.text_codepoints(s) == [ord(c) for c in s]
        assert probe.text_encode([ord(c) for c in s]) == s.encode("utf-8", "surrogatepass")
        assert probe.text_length(s) == len(s)
        assert probe.text_has_surrogate(s) == any(0xD800 <= ord(c) < 0xE000 for c in s)


def test_cuts_match_slicing(probe):
    rng = random.Random(6)
    for s in random_texts(6, alphabet=CUT_ALPHABET, longest=12):
        n = rng.randint(0, 14)
        a, b = rng.randint(-15, 15), rng.randint(-15, 15)
        assert probe.text_prefix(s, n) == s[:n]
        assert probe.text_suffix(s, n) == (s[-n:] if n else "")
        assert probe.text_slice(s, a, b) == s[a:b], (s, a, b)
        assert probe.text_byte_offset(s, n) == len(s[:n].encode("utf-8", "surrogatepass"))


def test_stray_bytes_count_as_one_replacement_each(probe):
    # Not valid UTF-8 (outside the contract): each maximal invalid subpart is one U+FFFD,
    # and length agrees with decoding.
    for b in [b"\xff", b"a\x80b", b"\xe2\x82", b"\xf0\x9f\x98", b"\xc0\xaf", b"\xed\xa0\x80"]:
        cps = probe.text_codepoints_of_bytes(b)
        assert probe.text_length_of_bytes(b) == len(cps)
    assert probe.text_codepoints_of_bytes(b"a\xe2\x82b") == [0x61, 0xFFFD, 0x62]
    assert probe.text_codepoints_of_bytes(b"\xed\xa0\x80") == [0xD800]


def test_suffix_of_zero_is_empty(probe):
    assert probe.text_suffix("abc", 0) == ""


# --- bytes ---------------------------------------------------------------------------------

def random_bytes(seed, count=5000):
    rng = random.Random(seed)
    # Weighted towards lead and continuation bytes so that near-valid sequences are common.
    pool = list(range(0x20, 0x7F)) + list(range(0x80, 0xC0)) * 2 + list(range(0xC0, 0x100)) * 2 + \
        [0xE0, 0xED, 0xF0, 0xF4] * 8
    for _ in range(count):
        yield bytes(rng.choice(pool) for _ in range(rng.randint(0, 10)))


def test_decode_replace_matches(probe):
    for b in random_bytes(8):
        assert probe.text_decode_replace(b) == b.decode("utf-8", "replace"), b


def test_decode_strict_matches(probe):
    for b in random_bytes(9):
        ours, error = probe.text_decode_strict(b)
        try:
            theirs = b.decode("utf-8")
        except UnicodeDecodeError as e:
            assert ours is None and error == str(e), b
        else:
            assert ours == theirs and error is None, b


def test_universal_newlines(probe):
    for s in ["", "a\r\nb\rc\nd", "\r\r\n\n\r", "x\r"]:
        assert probe.text_universal_newlines(s) == s.replace("\r\n", "\n").replace("\r", "\n")


# --- numbers -------------------------------------------------------------------------------

def test_repr_float_on_random_bit_patterns(probe):
    rng = random.Random(10)
    values = [struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0] for _ in range(50000)]
    values += [rng.uniform(-1e6, 1e6) for _ in range(10000)]
    values += [float(rng.randint(-10**17, 10**17)) for _ in range(5000)]
    assert probe.text_repr_floats(values) == [repr(v) for v in values]


EDGE_FLOATS = [0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 1e16, 1e15, 9999999999999998.0, 1e-4, 1e-5, 0.00012345,
               1.5e-7, 1e22, 1e100, 1.7976931348623157e308, 5e-324, 2.2250738585072014e-308,
               float("inf"), float("-inf"), float("nan"), 123456789.123, 2.0**63, 1/3]


def test_repr_float_edges(probe):
    assert [probe.text_repr_float(v) for v in EDGE_FLOATS] == [repr(v) for v in EDGE_FLOATS]


NUMBER_TEXTS = [
    "0", "-0", "+5", " 5 ", "\t\n5\r\x0b\x0c", "\u30005\u3000", "\x855\xa0", "\x1c5", "5\x1f", "5_000", "_5", "5_",
    "5__0", "+_5", "0_0", "007", "- 5", "5 5", "\u0665\u0661", "\u0661_\u0662", "\uff11\uff12", "\U0001d7ce\U0001d7d7",
    "1\x00", "0x10", "0b1", "", " ", "+", "-", "9223372036854775807", "9223372036854775808",
    "-9223372036854775808", "-9223372036854775809", "9" * 40, "-" + "0" * 30 + "12", "1" * 4300, "1" * 4301,
    "0" * 4301, "1_" * 4299 + "1", "1.5", "1e5", "inf", "-Infinity", "+nan", "nan_", "1_e5", "1e1_0", "1._5",
    "1_.5", ".5", "5.", ".", "e5", "1e", "1e+", "1.5E+3", "1e500", "-1e500", "2e-324", "3e-324",
    "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-320", "1e99999999999999999999",
    "0.000001e-99999999999999999999", "1.7976931348623159e308", "infinit", "in f", "nanx", "0x1p3", "\u00bd",
    "\u0661.\u0665", "1\u200b", "١e٣", "1e\u0665", "1\x7f",
]


def python_int(s):
    try:
        return int(s)
    except ValueError:
        return None


def python_float(s):
    try:
        return float(s)
    except ValueError:
        return None


def same_float(a, b):
    if a is None or b is None:
        return a is b
    return struct.pack("<d", a) == struct.pack("<d", b) or (a != a and b != b)


@pytest.mark.parametrize("s", NUMBER_TEXTS)
def test_parse_int_matches_int(probe, s):
    assert probe.text_parse_int(s) == python_int(s)


@pytest.mark.parametrize("s", NUMBER_TEXTS)
def test_parse_float_matches_float(probe, s):
    assert same_float(probe.text_parse_float(s), python_float(s))


def test_parse_int_keeps_big_values_exact(probe):
    assert probe.text_parse_int_kind("9223372036854775807") == "int"
    assert probe.text_parse_int_kind("-9223372036854775808") == "int"
    assert probe.text_parse_int_kind("9223372036854775808") == "big"
    assert probe.text_parse_int("-" + "0" * 50 + "98765432109876543210") == -98765432109876543210


def test_parse_float_on_random_literals(probe):
    rng = random.Random(12)
    for _ in range(5000):
        v = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        text = rng.choice([repr(v), f"{v:.25g}", f"{v:e}", f" {v:.3f} "])
        assert same_float(probe.text_parse_float(text), float(text)), text


# --- repr and str --------------------------------------------------------------------------

def test_repr_str_over_every_code_point(probe, every_code_point):
    chars = [chr(c) for c in every_code_point]
    whole = "".join(chars)
    if probe.text_repr_str(whole) != repr(whole):
        pytest.fail(first_difference(probe.text_repr_str, repr, chars))


@pytest.mark.parametrize("s", ["", "'", '"', "'\"", "a'b", 'a"b', "\\", "\t\n\r\x00\x1f\x7f", "\x80\xa0\xad",
                               "\u2028", "\ud800", "\U000e0001", "\U0010ffff", "\ufeff", " ", "\u00e9\u4e2d\U0001f600"])
def test_repr_str_edges(probe, s):
    assert probe.text_repr_str(s) == repr(s)


@pytest.mark.parametrize("value", [
    None, True, False, 0, -7, 2**63, -(2**70), 1.0, 1e16, 1e-05, float("nan"), "a", "it's", "",
    [], [1, "a", None], (), (1,), (1, "b"), set(), {3}, {}, {"a": 1, "b": [2.5, ("x",)]},
    [{"k": {"n": (None, True)}}], ["\n", "\ud800"],
])
def test_str_and_repr_of_values(probe, value):
    assert probe.text_repr_of(value) == repr(value)
    assert probe.text_str_of(value) == str(value)
