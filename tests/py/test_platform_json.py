"""Our JSON reader and writer against Python's json module, on generated documents."""
import itertools
import json
import random
import enum
import struct
from typing import NamedTuple

import pytest

# --- generated documents -------------------------------------------------------------

_SPECIAL_CHARS = ['"', "\\", "/", "\b", "\f", "\n", "\r", "\t", "\x00", "\x1f", "\x7f", "\x80",
                  "\u2028", "\ufeff", "\uffff", "\U0010ffff", "\U0001f600"]


def random_char(rng):
    pick = rng.random()
    if pick < 0.35:
        return chr(rng.randint(0x20, 0x7e))
    if pick < 0.45:
        return chr(rng.randint(0, 0x1f))
    if pick < 0.55:
        return rng.choice(_SPECIAL_CHARS)
    if pick < 0.70:
        return chr(rng.randint(0xa0, 0xd7ff))
    if pick < 0.80:
        return chr(rng.randint(0xe000, 0xffff))
    if pick < 0.90:
        return chr(rng.randint(0x10000, 0x10ffff))
    return chr(rng.randint(0xd800, 0xdfff))  # a lone surrogate


def random_text(rng):
    return "".join(random_char(rng) for _ in range(rng.randint(0, 10)))


_SPECIAL_FLOATS = [0.0, -0.0, 1.0, 0.1, 1e16, 1e15, 1e-4, 1e-5, 5e-324, 2.2250738585072014e-308,
                   1.7976931348623157e308, 123456789.125, float("nan"), float("inf"), float("-inf")]


def random_float(rng):
    if rng.random() < 0.3:
        return rng.choice(_SPECIAL_FLOATS)
    return struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0]


def random_int(rng):
    pick = rng.random()
    if pick < 0.5:
        return rng.randint(-1000, 1000)
    if pick < 0.7:
        return rng.choice([2**63 - 1, -2**63, 2**63, -2**63 - 1, 2**64])
    sign = rng.choice([1, -1])
    return sign * rng.randint(10**18, 10**rng.randint(19, 80))


def random_scalar(rng):
    kind = rng.randrange(6)
    return [None, rng.random() < 0.5, random_int(rng), random_float(rng), random_text(rng),
            random_text(rng)][kind]


def random_doc(rng, depth=0):
    if depth > 4 or rng.random() < 0.3:
        return random_scalar(rng)
    kind = rng.randrange(3)
    n = rng.randint(0, 5)
    if kind == 0:
        return [random_doc(rng, depth + 1) for _ in range(n)]
    if kind == 1:
        return tuple(random_doc(rng, depth + 1) for _ in range(n))
    return {random_text(rng): random_doc(rng, depth + 1) for _ in range(n)}


def outcome(fn, *args, **kwargs):
    """The result, or the error as (type name, text), so both sides compare whole."""
    try:
        return ("ok", fn(*args, **kwargs))
    except Exception as e:  # noqa: BLE001 - the kind is part of what is compared
        return (type(e).__name__, str(e))


def same(a, b):
    """Equality that tells bool, int and float apart and compares floats by repr."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return repr(a) == repr(b)
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    return a == b


def same_outcome(ours, theirs):
    if ours[0] != theirs[0] and not (ours[0] == "ValueError" and theirs[0] == "JSONDecodeError"):
        return False
    return same(ours[1], theirs[1]) if ours[0] == "ok" else ours[1] == theirs[1]


DOCS = [random_doc(random.Random(seed)) for seed in range(80)]

OPTION_SETS = [
    dict(indent=indent, separators=separators, ensure_ascii=ensure_ascii, sort_keys=sort_keys,
         allow_nan=allow_nan)
    for indent, separators, ensure_ascii, sort_keys, allow_nan in itertools.product(
        [None, 0, 2, 3], [None, (",", ":"), (", ", ": "), (" ,", " : ")], [True, False],
        [False, True], [True, False])
]


# --- dumps ---------------------------------------------------------------------------

@pytest.fixture(params=["json_dumps", "json_dumps_host"])
def dumps(request, probe):
    """The writer over our plain values, and the same writer over the host's own objects."""
    return getattr(probe, request.param)


@pytest.mark.parametrize("options", OPTION_SETS, ids=lambda o: "-".join(str(v) for v in o.values()))
def test_dumps_matches_python_for_every_option(dumps, options):
    for doc in DOCS:
        ours = outcome(dumps, doc, **options)
        theirs = outcome(json.dumps, doc, **options)
        assert ours == theirs, (doc, options)


def test_dumps_long_texts_with_a_special_character_at_every_offset(dumps):
    """Long texts are scanned in blocks: each kind of character that stops the scan, at every
    place within a block and across its edges, and long random texts."""
    plain = "abcdefghijklmnopqrstuvwxyz0123456789 ~!"
    for special in _SPECIAL_CHARS + ["\ud800", "\u00e9", "\x7f\x7f", "\"\\"]:
        for at in range(len(plain) + 1):
            text = plain[:at] + special + plain[at:] + plain
            for ensure_ascii in (True, False):
                ours = outcome(dumps, text, ensure_ascii=ensure_ascii)
                assert ours == outcome(json.dumps, text, ensure_ascii=ensure_ascii), (special, at)
    rng = random.Random(7)
    for _ in range(200):
        text = "".join(random_char(rng) if rng.random() < 0.05 else chr(rng.randint(0x20, 0x7e))
                       for _ in range(rng.randint(0, 400)))
        for ensure_ascii in (True, False):
            assert outcome(dumps, text, ensure_ascii=ensure_ascii) == \
                outcome(json.dumps, text, ensure_ascii=ensure_ascii)


def test_streamed_long_texts_are_cut_between_characters(probe):
    """A text far longer than a written piece goes out in pieces of its own: a character
    that escapes, or takes several bytes, on either side of every cut still comes out whole."""
    piece = 1 << 17
    for special in ["\u00e9", "\u20ac", "\U0001f600", "\ud800", "\n", "\"", "\x01"]:
        for shift in range(-4, 3):
            at = piece + shift
            text = "a" * at + special * 3 + "b" * (2 * piece - at) + special
            doc = {"r": [text, "after"]}
            assert probe.json_dumps_indent2_pieces(doc)[0] == json.dumps(doc, indent=2), (special, shift)
            for ensure_ascii in (True, False):
                ours = probe.json_dumps_host(doc, indent=2, ensure_ascii=ensure_ascii)
                assert ours == json.dumps(doc, indent=2, ensure_ascii=ensure_ascii), (special, shift)
    written, largest = probe.json_dumps_indent2_pieces({"r": "\x01" * (8 << 20)})
    assert len(written) > 48 << 20 and largest < 4 << 20


def test_dumps_fixed_shapes(probe):
    for doc in DOCS:
        assert probe.json_dumps_line(doc) == json.dumps(doc)
        assert probe.json_dumps_indent2(doc) == json.dumps(doc, indent=2)
        assert probe.json_dumps_compact_sorted(doc) == json.dumps(doc, separators=(",", ":"), sort_keys=True)


def test_dumps_floats_from_bit_patterns(dumps):
    rng = random.Random(7)
    values = [struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0] for _ in range(5000)]
    values += [float(rng.randint(-10**17, 10**17)) for _ in range(500)]
    values += [rng.randint(1, 9) * 10.0 ** e for e in range(-20, 25) for _ in range(3)]
    assert dumps(values) == json.dumps(values)


class Widget:
    pass


@pytest.mark.parametrize("value", [{1, 2}, frozenset(), b"x", Widget(), {(1,): "tuple key"}, [1, {2}], {"a": Widget}])
def test_dumps_no_json_form(dumps, value):
    if isinstance(value, frozenset) and dumps.__name__ == "json_dumps":
        # Our plain values cannot tell frozenset from set: the writer sees a set there,
        # where Python names the real type.
        assert outcome(dumps, value)[0] == "TypeError"
        return
    assert outcome(dumps, value) == outcome(json.dumps, value)


@pytest.mark.parametrize("default", [str, repr, lambda o: sorted(o) if isinstance(o, set) else None])
def test_dumps_default_fallback(dumps, default):
    doc = {"s": {3, 1, 2}, "w": [Widget(), b"raw"], "n": 1}
    if default in (str, repr):
        doc = {"s": {3}, "b": b"raw", "n": 1}  # texts of objects without an address in them
    for indent in (None, 2):
        assert outcome(dumps, doc, indent=indent, default=default) == \
            outcome(json.dumps, doc, indent=indent, default=default)


def test_dumps_error_raised_inside_default_passes_through(dumps):
    def refuse(obj):
        raise KeyError("nope")

    with pytest.raises(KeyError):
        dumps({1, 2}, default=refuse)


class Meta(NamedTuple):
    seat: str
    score: float


class Level(enum.IntEnum):
    HIGH = 3


class Tag(str):
    pass


class Ordered(dict):
    pass


class Tall(float):
    pass


@pytest.mark.parametrize("value", [
    Meta("grok", 0.5), [Meta("a", 1.0)], {Level.HIGH: Level.HIGH, 2: Tag("v")}, {Tag("k"): 1, "a": [Tag("v")]}, Ordered(b=[1], a=(2,)),
    [Tall(1.5), Tall("nan"), 2**200, -2**64, Level], {"\ud800 lone": "\udfff", 1.5: float("inf"), None: True},
], ids=range(7))
def test_dumps_host_objects_in_place_as_python(probe, value):
    """The host's objects read in place, subclasses and tuples of every kind as Python's
    encoder sees them."""
    for options in ({}, {"indent": 2}, {"indent": 2, "sort_keys": True}, {"ensure_ascii": False}):
        assert outcome(probe.json_dumps_host, value, **options) == outcome(json.dumps, value, **options), options


def test_dumps_host_survives_default_changing_what_is_being_written(probe):
    """default= runs host code in the middle of the writing: a list or dict it empties is
    written as it stands (the list) or as it was (the dict), never from freed objects."""
    doc = {"items": [{1}, "kept", "dropped"], "later": "x"}

    def shrink(obj):
        doc["items"].clear()
        doc.clear()
        return "set"

    assert json.loads(probe.json_dumps_host(doc, default=shrink)) == {"items": ["set"], "later": "x"}


# --- loads: valid texts ----------------------------------------------------------------

def texts_for(doc, rng):
    yield json.dumps(doc)
    yield json.dumps(doc, ensure_ascii=False)
    yield json.dumps(doc, indent=rng.choice([0, 1, 4]), sort_keys=True)
    # Every kind of JSON white space around every token.
    ws = lambda: "".join(rng.choice(" \t\n\r") for _ in range(rng.randint(0, 3)))  # noqa: E731
    yield ws() + json.dumps(doc, separators=(ws() + "," + ws(), ws() + ":" + ws())) + ws()


def test_loads_matches_python_on_generated_texts(probe):
    rng = random.Random(11)
    for doc in DOCS:
        for text in texts_for(doc, rng):
            ours = outcome(probe.json_loads, text)
            theirs = outcome(json.loads, text)
            assert same_outcome(ours, theirs), (text, ours, theirs)


@pytest.mark.parametrize("text", [
    "0", "-0", "-0.0", "1.5e+3", "1E5", "1e-5", "2E-0", "0.1", "1e400", "-1e400", "1e-400",
    "2.2250738585072011e-308", "4.9406564584124654e-324", "17976931348623157e292",
    "9007199254740993", "123456789012345678901234567890", "-123456789012345678901234567890",
    "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
    "0.30000000000000004", "1" + "0" * 300, "3." + "3" * 400, "NaN", "Infinity", "-Infinity",
    '"\\ud834\\udd1e"', '"\\uD834\\uDD1E"', '"\\ud834"', '"\\udd1e\\ud834"', '"\\ud834\\ud834\\udd1e"',
    '"\\ud834\\u00e9"', '"\ud800raw"', '"\x7f\u0085\u2028"', '"\\u0000"', '"\\/"',
    '{"a": 1, "a": 2}', '{"a": 1, "b": 2, "a": {"c": 3}}', '{"": 0}', "[]", "{}", "[[[]]]",
    ' \t\n\r[1]\r\n', "true", "false", "null",
])
def test_loads_single_values(probe, text):
    assert same_outcome(outcome(probe.json_loads, text), outcome(json.loads, text)), text


def test_loads_numbers_from_random_digits(probe):
    rng = random.Random(5)
    texts = []
    for _ in range(3000):
        t = rng.choice(["", "-"]) + rng.choice(["0", str(rng.randint(1, 10**rng.randint(1, 25)))])
        if rng.random() < 0.6:
            t += "." + str(rng.randint(0, 10**rng.randint(1, 20)))
        if rng.random() < 0.5:
            t += rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.randint(0, 400))
        texts.append(t)
    doc = "[" + ", ".join(texts) + "]"
    assert same(probe.json_loads(doc), json.loads(doc))


# --- loads: invalid texts --------------------------------------------------------------

INVALID = [
    "", " ", "\n\n", "[", "]", "{", "}", "[1,]", "[,1]", "[1 2]", "[1,,2]", '{"a"}', '{"a":}',
    '{"a":1,}', '{"a":1 "b":2}', "{'a': 1}", '{1: 2}', '{"a" 1}', '{"a":1}}', "[1]]", "1 2",
    "01", "-01", "1.", ".5", "1.e5", "1e", "1e+", "-", "--1", "+1", "0x10", "1_000",
    "nul", "nulll", "tru", "True", "None", "nan", "NAN", "inf", "-Inf", "-Infinityx", "Infinit",
    '"abc', '"\\', '"\\"', '"a\x00b"', '"a\tb"', '"a\nb"', '"\x1f"', '"\\x"', '"\\U0041"',
    '"\\u"', '"\\u12"', '"\\u12"  ', '"\\u123"', '"\\u12g4"', '"\\uD800\\u12"', '"\\ud800\\uzzzz"',
    '"\\ud800\\uzzzz', '"\\ud800\\', '"\\ud800\\u', "\ufeff[1]", "\ufeff", "[1]\ufeff",
    "\u00a0[1]", "[1,\u2028 2]", "\x0b1", "[1]\x0c", '["é😀",\n"é" x]', '\n\n  {"é": [1,\n 2 3]}',
    '{"a": [1, {"b": ]}', "[" * 50 + "]" * 49, '["\ud800" x]', "\u00e9", "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 12]",
]


@pytest.mark.parametrize("text", INVALID)
def test_loads_invalid_texts_fail_as_python(probe, text):
    ours, theirs = outcome(probe.json_loads, text), outcome(json.loads, text)
    assert theirs[0] == "JSONDecodeError", theirs
    assert ours == ("ValueError", theirs[1])


_MUTATION_CHARS = list('{}[],:"\\u0-e.+ \n\tNIaxf') + ["\x01", "\ud800", "\u00e9", "\U0001f600", "\x7f"]


def test_loads_agrees_on_mutated_texts(probe):
    """Valid texts with one to three random edits: both accept the same way or fail alike."""
    rng = random.Random(3)
    bases = [json.dumps(doc, ensure_ascii=rng.random() < 0.5) for doc in DOCS]
    bases += ['{"k": [1, -2.5e3, true, null, "\\ud83d\\ude00", {"x": NaN}]}', "[-Infinity, 0]"]
    for _ in range(6000):
        text = rng.choice(bases)
        for _ in range(rng.randint(1, 3)):
            i = rng.randint(0, len(text))
            op = rng.randrange(3)
            if op == 0:
                text = text[:i] + text[i + 1:]
            elif op == 1:
                text = text[:i] + rng.choice(_MUTATION_CHARS) + text[i:]
            else:
                text = text[:i] + rng.choice(_MUTATION_CHARS) + text[i + 1:]
        ours, theirs = outcome(probe.json_loads, text), outcome(json.loads, text)
        assert same_outcome(ours, theirs), (text, ours, theirs)


def test_loads_deep_nesting_is_a_recursion_error(probe):
    for text in ["[" * 100000, '{"a":' * 100000, "[" * 5000 + "]" * 5000]:
        with pytest.raises(RecursionError, match="maximum recursion depth"):
            probe.json_loads(text)
    nested = "[" * 500 + "]" * 500
    assert probe.json_dumps(probe.json_loads(nested)) == nested.replace("][", "], [")


def test_loads_big_object_with_repeated_keys(probe):
    pairs = [f'"k{i % 30000}": {i}' for i in range(60000)]
    text = "{" + ", ".join(pairs) + "}"
    assert same(probe.json_loads(text), json.loads(text))


# --- loads of bytes ----------------------------------------------------------------------

@pytest.mark.parametrize("data", [
    b'[1, "\xc3\xa9"]', b'\xef\xbb\xbf{"a": 1}', b'\xef\xbb\xbf', b'"\xed\xa0\x80"',
    b'["\xff"]', b'["\xc3"]', b'["\xe2\x82"]', b'"\xc3\xa9\x80"', b"\xef\xbb\xbf\xef\xbb\xbf1",
])
def test_loads_bytes(probe, data):
    ours, theirs = outcome(probe.json_loads_bytes, data), outcome(json.loads, data)
    assert same_outcome(ours, theirs), (ours, theirs)


def test_round_trip_keeps_lone_surrogates(probe):
    doc = {"\udc00k": ["\ud800", "a\udfffb", "\ud83d\ude00"]}
    for ensure_ascii in (True, False):
        text = probe.json_dumps(doc, ensure_ascii=ensure_ascii)
        assert text == json.dumps(doc, ensure_ascii=ensure_ascii)
        # A pair of halves written apart reads back as one character, in Python too.
        assert same(probe.json_loads(text), json.loads(text))
