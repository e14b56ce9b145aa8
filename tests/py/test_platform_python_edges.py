"""Edges where the platform layer must answer as the interpreter does: dict keys that are not
text, the int digit limit, deep nesting on small thread stacks, decode errors and JSON
bytes in UTF-16/UTF-32. Each case runs through our facility and Python's own."""
import json
import random
import os
import sys

import pytest

from conftest import run_python


def outcome(fn, *args, **kwargs):
    try:
        return ("ok", fn(*args, **kwargs))
    except Exception as e:  # noqa: BLE001 - the kind is part of what is compared
        return (type(e).__name__, str(e))


def decode_error_args(fn, *args):
    try:
        fn(*args)
    except UnicodeDecodeError as e:
        return (e.encoding, e.object, e.start, e.end, e.reason, str(e))
    except Exception as e:  # noqa: BLE001
        return (type(e).__name__, str(e))
    return None


# --- dict keys that are not text ---------------------------------------------------------

KEYED = [
    {1: "a", None: 3},
    {2: "a", True: "b", None: "c", 2.5: "d"},
    {-3: 1, 10**30: 2, -10**30: 3, 0.1: 4, False: 5},
    {float("nan"): 1, float("inf"): 2, float("-inf"): 3, -0.0: 4},
    {1: "int", "1": "text"},
    {"b": 1, "a": {3: [{None: {}}], 1: ()}},
    {10: 1, 9: 2, 1e20: 3, 2**70: 4, 2**70 + 0.5: 5, True: 6, -1.5: 7},
    {"z": 1, "y": 2, 3: 3},
    {None: 1, 2: 2},
    {2: 1, None: 2},
    {"a": 1, None: 2, 3: 3},
    {(1, 2): "tuple"},
    {b"raw": 1},
    {"a": 1, (1,): 2},
    {1: {(1,): 2}},
]

DUMP_OPTIONS = [{}, {"sort_keys": True}, {"indent": 2}, {"indent": 2, "sort_keys": True},
                {"separators": (",", ":"), "sort_keys": True}, {"allow_nan": False},
                {"allow_nan": False, "indent": 2}, {"ensure_ascii": False}]


@pytest.mark.parametrize("options", DUMP_OPTIONS, ids=lambda o: "-".join(map(str, o.items())) or "default")
def test_dumps_of_non_text_keys_is_pythons(probe, options):
    for doc in KEYED:
        theirs = outcome(json.dumps, doc, **options)
        for ours in (outcome(probe.json_dumps, doc, **options), outcome(probe.json_dumps_host, doc, **options)):
            if doc in ({"a": 1, (1,): 2},) and options.get("sort_keys"):
                # Python fails sorting the tuple against the text; ours names the unwritable key.
                assert ours[0] == theirs[0] == "TypeError"
                continue
            assert ours == theirs, (doc, options)


def test_non_text_keys_keep_their_kind_across_the_boundary(probe):
    for doc in KEYED[:11]:
        back = probe.value_round_trip(doc)
        assert [(type(k), repr(k)) for k in back] == [(type(k), repr(k)) for k in doc]
        assert probe.text_str_of(doc) == str(doc)
        assert probe.text_repr_of([doc]) == repr([doc])
    for doc in KEYED[11:13]:
        assert probe.value_round_trip(doc) is doc


def test_sort_keys_of_many_numeric_keys(probe):
    rng = random.Random(5)
    for _ in range(30):
        doc = {}
        for _ in range(rng.randint(2, 80)):
            doc[rng.choice([rng.randint(-50, 50), rng.uniform(-50, 50), 2**rng.randint(60, 70), rng.random() < 0.5])] = 0
        assert probe.json_dumps(doc, sort_keys=True) == json.dumps(doc, sort_keys=True)


def test_results_block_writes_non_text_keys_as_json(deliberation):
    d = deliberation
    result = {2: "a", True: "b", None: "c", 2.5: "d", "n": {1: [None], False: {0.5: 1}}}
    block = d._format_tool_results_for_context({"grok": [{"tool": "t", "outcome": {"status": "ok", "result": result}}]})
    assert block.splitlines()[1] == "[TOOL RESULT: t (requested by grok)] " + json.dumps(result, default=str)
    block = d._format_tool_results_for_context({7: [{"tool": "t", "outcome": {"status": "ok", "result": {1: 2}}}]})
    assert block.splitlines()[1] == '[TOOL RESULT: t (requested by 7)] {"1": 2}'
    with pytest.raises(TypeError, match="keys must be str, int, float, bool or None, not tuple"):
        d._format_tool_results_for_context({"g": [{"tool": "t", "outcome": {"status": "ok", "result": {(1,): 2}}}]})


# --- the int digit limit -----------------------------------------------------------------

def digit_cases():
    big = "7" * 4301
    return [
        ("int", "1" * 4300), ("int", "1" * 4301), ("int", "-" + "1" * 4301), ("int", " +" + "0" * 5000 + " "),
        ("int", "1_" * 2300 + "1"), ("int", "1" * 5000 + "x"), ("int", "1" * 5000 + "_"), ("int", "1" * 5000 + " 1"),
        ("int", "\u0661" * 4301), ("loads", big), ("loads", "-" + big), ("loads", "[" + big + "]"),
        ("loads", big + ".5"), ("loads", big + "e1"), ("loads", "1" * 700),
        ("str", 10**4299), ("str", 10**4300), ("str", -10**4300), ("str", [10**4300]),
        ("dumps", 10**4300), ("dumps", {10**4300: 1}), ("dumps", [-10**4299]),
    ]


def run_digit_case(kind, value, ours, probe):
    if kind == "int":
        return outcome(probe.text_int_of if ours else int, value)
    if kind == "loads":
        return outcome(probe.json_loads if ours else json.loads, value)
    if kind == "str":
        return outcome(probe.text_str_of if ours else str, value)
    return outcome(probe.json_dumps if ours else json.dumps, value)


@pytest.mark.parametrize("limit", [None, 0, 700, 5000])
def test_int_digit_limit_follows_the_interpreter(probe, limit):
    saved = sys.get_int_max_str_digits()
    try:
        if limit is not None:
            sys.set_int_max_str_digits(limit)
        for kind, value in digit_cases():
            ours, theirs = run_digit_case(kind, value, True, probe), run_digit_case(kind, value, False, probe)
            if theirs[0] == "JSONDecodeError":
                theirs = ("ValueError", theirs[1])
            assert ours == theirs, (kind, str(value)[:20], limit)
    finally:
        sys.set_int_max_str_digits(saved)


# --- nesting -----------------------------------------------------------------------------

NESTING = r"""
import json, sys
import kd_probe as p
def nest(n, leaf):
    v = leaf
    for _ in range(n - 1):
        v = [v]
    return v
def kind(f, *a, **k):
    try:
        f(*a, **k)
        return "ok"
    except RecursionError as e:
        return "RecursionError: " + str(e)
rows = []
for n in range(985, 1002):
    text = "[" * n + "]" * n
    obj = "{\"a\":" * n + "1" + "}" * n
    rows.append((n, kind(p.json_loads, text), kind(json.loads, text), kind(p.json_loads, obj), kind(json.loads, obj),
                 kind(p.json_dumps, nest(n, [])), kind(json.dumps, nest(n, [])),
                 kind(p.json_dumps, nest(n, []), 2), kind(json.dumps, nest(n, []), indent=2),
                 kind(p.json_dumps_host, nest(n, [])), kind(json.dumps, nest(n, [])),
                 kind(p.json_dumps_host, nest(n, []), 2), kind(json.dumps, nest(n, []), indent=2),
                 kind(p.text_str_of, nest(n, [])), kind(str, nest(n, []))))
print(repr(rows))
"""


def test_nesting_stops_where_python_stops_from_the_top_of_a_script(host_root, probe):
    r = run_python(host_root, NESTING, env={"PYTHONPATH": os.path.dirname(probe.__file__)})
    assert r.returncode == 0, r.stderr[-2000:]
    for row in eval(r.stdout):  # noqa: S307 - our own child's repr
        n, pairs = row[0], row[1:]
        for ours, theirs in zip(pairs[::2], pairs[1::2]):
            # Never deeper than Python; the same error where it stops.
            assert ours == theirs or (ours.startswith("RecursionError") and theirs == "ok"), (n, ours, theirs)
            assert ours == theirs or n >= 990, (n, ours, theirs)


SMALL_STACKS = r"""
import json, threading
import kd_probe as p
import ai.deliberation as d
deep = []
for _ in range(3000):
    deep = [deep]
within = []
for _ in range(900):
    within = [within]
jobs = {
    "loads-993": lambda: p.json_loads("[" * 993 + "]" * 993),
    "loads-deep": lambda: p.json_loads("[" * 100000),
    "loads-objects": lambda: p.json_loads('{"a":' * 993 + "1" + "}" * 993),
    "dumps-900": lambda: p.json_dumps(within),
    "dumps-indent-900": lambda: p.json_dumps(within, 2),
    "dumps-host-indent-900": lambda: p.json_dumps_host(within, 2),
    "line-900": lambda: p.json_dumps_line(within),
    "str-900": lambda: p.text_str_of(within),
    "round-trip-3000": lambda: p.value_round_trip(deep),
    "dumps-3000": lambda: p.json_dumps(deep),
    "dumps-host-3000": lambda: p.json_dumps_host(deep),
    "str-3000": lambda: p.text_str_of(deep),
    "deliberate-3000": lambda: d.deliberate("q", context=deep),
    "deliberate-files-3000": lambda: d.deliberate("q", context_files=deep),
}
for kib in (256, 1024):
    for name, job in jobs.items():
        box = {}
        def body():
            try:
                job()
                box["out"] = "ok"
            except BaseException as e:
                box["out"] = type(e).__name__
        threading.stack_size(kib * 1024)
        t = threading.Thread(target=body)
        t.start()
        t.join()
        print(kib, name, box.get("out"), flush=True)
"""


def test_deep_values_raise_instead_of_overflowing_small_thread_stacks(host_root, probe, home):
    path = os.pathsep.join([str(host_root), os.path.dirname(probe.__file__)])
    r = run_python(host_root, SMALL_STACKS, env={"PYTHONPATH": path, "HOME": str(home), "INTERNAL_PYTEST_GUARD": "1"},
                   timeout=120, cwd=str(home))
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-2000:]
    results = {tuple(line.split()[:2]): line.split()[2] for line in r.stdout.splitlines()}
    assert len(results) == 28
    for (kib, name), out in results.items():
        # The reader keeps its own stack; handing a deep value to the host takes stack per
        # level, so on the smallest stacks that may end in RecursionError, never in a crash.
        if name == "loads-993" or kib == "1024" and (name == "loads-objects" or name.endswith("-900")):
            assert out == "ok", (kib, name)
        elif name.startswith("deliberate"):
            assert out in ("ok", "RecursionError", "RuntimeError"), (kib, name, out)
        else:
            assert out in ("ok", "RecursionError"), (kib, name, out)
        if name.endswith("3000") and not name.startswith("deliberate") or name == "loads-deep":
            assert out == "RecursionError", (kib, name)


# --- decode errors -----------------------------------------------------------------------

BAD_UTF8 = [b"ab\xffcd", b"\xc3", b"a\xe2\x82", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xc0\xaf", b"ok\xe2\x82z",
            b"\xf0\x9f\x98", b"\x80\x80"]


def test_decode_failures_are_unicode_decode_errors_with_pythons_arguments(probe, tmp_path):
    for data in BAD_UTF8:
        theirs = decode_error_args(data.decode, "utf-8")
        assert decode_error_args(probe.text_check_strict_utf8, data) == theirs
        path = tmp_path / "f.txt"
        path.write_bytes(data)
        assert decode_error_args(probe.files_read_text, str(path)) == decode_error_args(path.read_text)


def test_encode_failures_are_unicode_encode_errors_with_pythons_arguments(probe, tmp_path):
    for text in ["a\ud800b", "\udc80\udc81x", "ok"]:
        theirs = None
        try:
            text.encode("utf-8")
        except UnicodeEncodeError as e:
            theirs = (e.encoding, e.object, e.start, e.end, e.reason, str(e))
        ours = None
        try:
            probe.files_write_text(str(tmp_path / "w.txt"), text)
        except UnicodeEncodeError as e:
            ours = (e.encoding, e.object, e.start, e.end, e.reason, str(e))
        assert ours == theirs


# --- json.loads of bytes -----------------------------------------------------------------

def encoded_documents():
    docs = ['[1, "\u00e9\U0001f600"]', '{"a": null}', "1", "12", '"\ud800"', "[]", ' "x" ']
    out = []
    for doc in docs:
        for enc in ("utf-16-le", "utf-16-be", "utf-32-le", "utf-32-be", "utf-16", "utf-32", "utf-8-sig"):
            out.append(doc.encode(enc, "surrogatepass"))
    return out + [
        b"\xff\xfe[\x001\x00]", b"[\x001\x00]", b"\xff\xfe", b"\xfe\xff", b"\xff\xfe\x00\x00", b"[\x00", b"12\x003",
        b'"\x00\x00\xd8', b'"\x00\x00\xd8"', b'"\x00\x00\xd8\x00', b"\xff\xfe\x00\xd8", b"1\x00", b"\x001",
        b"[\x00\x00\x00\x00\x00\x11\x00]\x00\x00\x00", b"\xff\xfe\x00\x00[\x00\x00\x00\x00\x00\x11\x00",
        b"\x00\x00\xfe\xff\x00\x00\x00[\x00", b"[\x00\x00\x00\x00", b"\xef\xbb\xbf[\xff]", b'"\xed\xa0\x80\xed\xbf"',
        b'"\xed\xa0"', b"\xed\xa0\x80", b"\xef\xbb\xbf\xef\xbb\xbf1", b"\xfe\xff\xfe\xff\x001",
    ]


def loads_outcome(fn, data):
    try:
        return ("ok", fn(data))
    except UnicodeDecodeError as e:
        return ("UnicodeDecodeError", e.encoding, e.start, e.end, e.reason, str(e))
    except ValueError as e:  # JSONDecodeError is one
        return ("ValueError", str(e))


def test_loads_bytes_detects_the_encoding_as_python(probe):
    rng = random.Random(11)
    cases = encoded_documents()
    cases += [bytes(rng.choice([0, 0, 0x22, 0x31, 0x5b, 0x5d, 0xd8, 0xdc, 0xff, 0xfe, 0x11]) for _ in range(rng.randint(0, 12)))
              for _ in range(400)]
    for data in cases:
        ours, theirs = loads_outcome(probe.json_loads_bytes, data), loads_outcome(json.loads, data)
        assert repr(ours) == repr(theirs), data
