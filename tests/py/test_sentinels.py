"""The error-sentinel constructor and detector as the host sees them."""
import pytest


@pytest.mark.parametrize("message, expected", [
    (None, "[error: ]"),
    ("", "[error: ]"),
    ("  \n ", "[error: ]"),
    (0, "[error: ]"),
    ([], "[error: ]"),
    ("Rate LIMIT hit", "[Rate LIMIT hit]"),
    ("plain words", "[error: plain words]"),
    ("\n  claude timed out after 600s  ", "[claude timed out after 600s]"),
    ("first\nsecond denied", "[first second denied]"),
    ("cr\rstays", "[error: cr\rstays]"),
    (404, "[error: 404]"),
    (3.0, "[error: 3.0]"),
    (["a"], "[error: ['a']]"),
])
def test_sentinel_shapes(deliberation, message, expected):
    assert deliberation._sentinel(message) == expected


def test_sentinel_boundaries(deliberation):
    s = deliberation._sentinel
    assert s("quota" + "x" * 515) == "[quota" + "x" * 515 + "]"  # 520: not cut
    out = s("quota" + "x" * 516)  # 521
    assert out == "[quota" + "x" * 515 + "\u2026]" and len(out) == 523
    long = "y" * 600 + " failed " + "z" * 392
    out = s(long)
    assert out == "[error: " + "y" * 520 + "\u2026]" and len(out) == 530
    assert s() == "[error: ]"


@pytest.mark.parametrize("reply, expected", [
    (None, True), ("", True), (" \t\n", True), ("[]", False), ("[fine]", False),
    ("[QUOTA]", True), ("  [quota]  ", True), ("x[quota]", False), ("[quota]x", False),
    ("[no errors found]", True), ("[" + "a" * 591 + "timeout]", True),
    ("[" + "a" * 592 + "timeout]", False), ("[" + "\u00e9" * 591 + "timeout]", True),
])
def test_detector(deliberation, reply, expected):
    assert deliberation._is_error_sentinel(reply) is expected


def test_every_output_is_accepted(deliberation):
    import random
    rng = random.Random(3)
    alphabet = ["a", " ", "\n", "[", "]", "Error", "\u00e9", "\u2028", "\U0001F600", "\r", "\ud800"]
    for _ in range(500):
        m = "".join(rng.choice(alphabet) for _ in range(rng.randrange(700)))
        assert deliberation._is_error_sentinel(deliberation._sentinel(m))


def test_bad_input_is_handled(deliberation):
    huge = "quota " * 2_000_000
    assert deliberation._is_error_sentinel(huge) is False
    assert len(deliberation._sentinel(huge)) == 523
    # Lone surrogates survive as they do in Python.
    assert deliberation._sentinel("\ud800 failed") == "[\ud800 failed]"
    assert deliberation._is_error_sentinel("[\udfff denied]") is True

    class Loud:
        def __str__(self):
            raise RuntimeError("no text form")

    with pytest.raises(RuntimeError, match="no text form"):
        deliberation._sentinel(Loud())

    class Empty:
        def __len__(self):
            return 0

    assert deliberation._sentinel(Empty()) == "[error: ]"
    nested = []
    for _ in range(5000):
        nested = [nested]
    with pytest.raises(RuntimeError):
        deliberation._sentinel(nested)
