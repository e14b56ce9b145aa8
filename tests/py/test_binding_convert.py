"""The binding's value conversion and error translation, through kd_probe."""
import enum
import errno
import sys

import pytest


class Number(int):
    def __str__(self):
        return "not digits"


class Colour(enum.IntEnum):
    RED = 1


HUGE = 7 ** 20000  # about 16900 digits, past Python's 4300-digit str() limit


@pytest.mark.parametrize("obj", [
    None, True, 0, -1, 2 ** 63 - 1, -2 ** 63, 2 ** 63, -2 ** 64 - 5, 10 ** 4299, HUGE, -HUGE,
    1.5, "a\udc80b", [1, (2, {3})], {"k": [None]},
], ids=lambda v: type(v).__name__)
def test_plain_values_come_back_equal_and_of_the_same_type(probe, obj):
    back = probe.value_round_trip(obj)
    assert back == obj and type(back) is type(obj)


def test_int_subclasses_cross_as_their_value_without_calling_str(probe):
    assert probe.value_round_trip(Number(5)) == 5
    big = Number(3 ** 200)
    assert probe.value_round_trip(big) == 3 ** 200
    assert type(probe.value_round_trip(Colour.RED)) is int


def test_huge_ints_keep_every_digit(probe):
    limit = sys.get_int_max_str_digits()
    try:
        sys.set_int_max_str_digits(0)
        assert str(probe.value_round_trip(HUGE)) == str(HUGE)
    finally:
        sys.set_int_max_str_digits(limit)


@pytest.mark.parametrize("obj", [frozenset({1, 2}), {(1,): "a"}, {"a": 1, b"k": "b"}, b"raw", object()])
def test_objects_that_are_not_plain_records_keep_their_identity(probe, obj):
    assert probe.value_is_host(obj)
    assert probe.value_round_trip(obj) is obj


def test_self_containing_list_is_refused_not_overflowed(probe):
    loop = []
    loop.append(loop)
    with pytest.raises(RuntimeError, match="nesting depth"):
        probe.value_round_trip(loop)


@pytest.mark.parametrize("err_no, cls", [
    (errno.ENOENT, FileNotFoundError), (errno.EACCES, PermissionError), (errno.EEXIST, FileExistsError),
])
def test_os_errors_carry_errno_and_their_subclass(probe, err_no, cls):
    with pytest.raises(cls) as info:
        probe.raise_error("OSError", f"[Errno {err_no}] text: 'p'", err_no)
    assert info.value.errno == err_no and str(info.value) == f"[Errno {err_no}] text: 'p'"


def test_error_kinds_raise_their_python_class(probe):
    with pytest.raises(UnicodeError):  # without its five arguments, the common base
        probe.raise_error("UnicodeDecodeError", "bad byte", 0)
    with pytest.raises(KeyError):
        probe.raise_error("KeyError", "k", 0)
    with pytest.raises(TimeoutError):
        probe.raise_error("TimeoutError", "late", 0)


def test_host_exceptions_come_back_unchanged_with_their_traceback(probe):
    class HostError(Exception):
        pass

    raised = HostError("from the host")

    def fail():
        raise raised

    with pytest.raises(HostError) as info:
        probe.call_through_error(fail)
    assert info.value is raised
    assert "fail" in [entry.name for entry in info.traceback]


@pytest.mark.parametrize("exc, fatal, err_no", [
    (KeyboardInterrupt(), True, 0), (SystemExit(3), True, 0), (ValueError("v"), False, 0),
    (PermissionError(errno.EACCES, "no"), False, errno.EACCES), (TimeoutError(errno.ETIMEDOUT, "t"), False, errno.ETIMEDOUT),
])
def test_interrupts_are_fatal_and_os_errors_keep_errno(probe, exc, fatal, err_no):
    def fail():
        raise exc

    assert probe.error_kind_of_call(fail) == (fatal, err_no)


@pytest.mark.parametrize("piece", ["flood line\n", "caf\u00e9 \u2713 \U0001f600\n", "a\udc80b\n"],
                         ids=["ascii", "non-ascii", "surrogate"])
def test_a_long_text_held_in_several_places_crosses_as_one_str(probe, piece):
    long_text = piece * (200_000 // len(piece))
    short = piece * 3
    back = probe.value_round_trip({"rounds": [{"alpha": long_text}], "thread": [{"text": long_text}],
                                   "short": [short, short], "other": long_text[:-1]})
    assert back == {"rounds": [{"alpha": long_text}], "thread": [{"text": long_text}],
                    "short": [short, short], "other": long_text[:-1]}
    # The host's str itself comes back, in both places, as a dict of its own would hold it.
    assert back["rounds"][0]["alpha"] is long_text and back["thread"][0]["text"] is long_text
    assert back["other"] == long_text[:-1] and back["other"] is not long_text


def test_a_long_str_subclass_comes_back_as_a_plain_str(probe):
    class Tagged(str):
        pass
    text = Tagged("x" * 200_000)
    back = probe.value_round_trip([text])
    assert back == [text] and type(back[0]) is str
