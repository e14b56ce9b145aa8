"""The availability cache through the real module: the file written byte for byte as
json.dumps writes it, Python mutations under the shared lock, many threads at once, and
the candidate and route holds on top of it."""
import json
import math
import threading
import time

import pytest


@pytest.fixture
def cache_file(deliberation, tmp_path, monkeypatch):
    path = tmp_path / "data" / ".kestrow" / "model_availability.json"
    monkeypatch.setattr(deliberation, "MODEL_AVAILABILITY_FILE", str(path))
    return path


def python_expiry(value):
    """The store's member conversion, written with Python's float()."""
    if isinstance(value, bool):
        return float(value)
    if isinstance(value, (int, float)):
        try:
            return float(value)
        except OverflowError:
            return None
    if isinstance(value, str):
        try:
            return float(value)
        except ValueError:
            return None
    return None


def test_missing_file_reads_empty_and_creates_nothing(deliberation, cache_file):
    assert deliberation._read_availability_cache() == {}
    assert not cache_file.parent.exists()


def test_path_object_as_the_cache_file(deliberation, tmp_path, monkeypatch):
    path = tmp_path / "elsewhere" / "cache.json"
    monkeypatch.setattr(deliberation, "MODEL_AVAILABILITY_FILE", path)
    deliberation._update_availability_cache(lambda c: c.update({"k": 1.0}))
    assert path.read_bytes() == b'{"k": 1.0}'


def test_python_mutation_is_written_as_json_dumps_writes_it(deliberation, cache_file):
    d = deliberation
    seen = []

    def first(cache):
        seen.append(dict(cache))
        cache["seat:\u00e9\U0001F600"] = 1e16
        cache["a:b"] = 1712345678.123456
        cache["tiny"] = 1e-05
        cache["neg"] = -0.0
        cache["inf"] = float("inf")
        cache["nan"] = float("nan")
        return "ignored"

    assert d._update_availability_cache(first) is None
    assert seen == [{}]
    expected = {"seat:\u00e9\U0001F600": 1e16, "a:b": 1712345678.123456, "tiny": 1e-05, "neg": -0.0,
                "inf": float("inf"), "nan": float("nan")}
    assert cache_file.read_bytes() == json.dumps(expected).encode("ascii")

    def second(cache):
        del cache["tiny"]
        cache["a:b"] = 5.0
        cache["new"] = 2.0

    d._update_availability_cache(second)
    del expected["tiny"]
    expected["a:b"] = 5.0
    expected["new"] = 2.0
    assert cache_file.read_bytes() == json.dumps(expected).encode("ascii")
    back = d._read_availability_cache()
    assert list(back) == list(expected)
    assert math.isnan(back["nan"]) and back["inf"] == math.inf


def test_member_conversion_matches_python_float(deliberation, cache_file):
    cache_file.parent.mkdir(parents=True)
    members = {"int": 5, "spaced": "  7.25 ", "yes": True, "no": False, "none": None, "list": [1], "obj": {},
               "word": "soon", "inf": "-inf", "nan": "NaN", "under": "1_000.5", "exp": "1e3", "big": 10 ** 400,
               "bigf": 1e308, "neg": -3}
    cache_file.write_text(json.dumps(members))
    expected = {k: python_expiry(v) for k, v in members.items() if python_expiry(v) is not None}
    got = deliberation._read_availability_cache()
    assert list(got) == list(expected)
    for k in expected:
        assert got[k] == expected[k] or (math.isnan(got[k]) and math.isnan(expected[k])), k
        assert type(got[k]) is float


@pytest.mark.parametrize("content", [b"", b"[1, 2]", b"\"x\"", b"3", b"null", b"{oops", b"\xff\xfe", b"{\"a\": 1.0"])
def test_unusable_file_reads_empty_and_update_starts_over(deliberation, cache_file, content):
    cache_file.parent.mkdir(parents=True)
    cache_file.write_bytes(content)
    assert deliberation._read_availability_cache() == {}
    deliberation._update_availability_cache(lambda c: c.update({"k": 1.0}))
    assert cache_file.read_bytes() == b'{"k": 1.0}'


def test_failing_mutation_leaves_the_file_and_raises_nothing(deliberation, cache_file):
    d = deliberation
    d._write_availability_cache({"a": 1.0})
    before = cache_file.read_bytes()

    def broken(cache):
        cache["b"] = 2.0
        raise RuntimeError("boom")

    assert d._update_availability_cache(broken) is None
    d._update_availability_cache(lambda c: c.update({"s": {1, 2}}))  # no JSON form
    assert cache_file.read_bytes() == before
    assert not d._AVAILABILITY_LOCK.locked()


def test_keyboard_interrupt_in_mutation_is_not_swallowed(deliberation, cache_file):
    def interrupt(cache):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        deliberation._update_availability_cache(interrupt)
    assert not deliberation._AVAILABILITY_LOCK.locked()


def test_many_python_threads_lose_no_key(deliberation, cache_file):
    d = deliberation
    threads_n, per_thread = 16, 12
    errors = []

    def work(t):
        try:
            for i in range(per_thread):
                d._update_availability_cache(lambda c, k=f"t{t}:m{i}": c.__setitem__(k, float(i)))
            d._mark_model_unavailable(f"seat{t}", "model", hold_seconds=600)
            d._mark_account_route_unavailable(f"api:r{t}:k", 600)
        except BaseException as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(t,)) for t in range(threads_n)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert errors == []
    cache = d._read_availability_cache()
    assert len(cache) == threads_n * (per_thread + 2)
    assert all(d._is_model_unavailable_cached(f"seat{t}", "model") for t in range(threads_n))
    assert all(d._is_account_route_unavailable_cached(f"api:r{t}:k") for t in range(threads_n))


def test_update_waits_for_the_lock_held_in_python_without_holding_the_gil(deliberation, cache_file):
    d = deliberation
    done = threading.Event()

    def update():
        d._update_availability_cache(lambda c: c.__setitem__("late", 1.0))
        done.set()

    with d._AVAILABILITY_LOCK:
        th = threading.Thread(target=update)
        th.start()
        # This thread keeps running Python while the other waits for the lock.
        assert not done.wait(0.2)
        assert not cache_file.exists()
    th.join()
    assert d._read_availability_cache() == {"late": 1.0}


def test_candidate_holds(deliberation, cache_file):
    d = deliberation
    before = time.time()
    d._mark_model_unavailable("claude", "opus")
    after = time.time()
    stored = d._read_availability_cache()[d._availability_cache_key("claude", "opus")]
    assert before + 3600 <= stored <= after + 3600
    assert d._is_model_unavailable_cached("claude", "opus")
    assert not d._is_model_unavailable_cached("Claude", "opus")
    d._mark_model_unavailable("claude", "opus", hold_seconds=120)  # never shortened
    assert d._read_availability_cache()["claude:opus"] == stored
    d._mark_model_unavailable("claude", "opus", 0.5)
    assert d._read_availability_cache()["claude:opus"] == stored
    d._mark_model_available("claude", "opus")
    assert not d._is_model_unavailable_cached("claude", "opus")
    d._mark_model_unavailable("claude", "haiku", 0.5)  # truncates to zero: expiry is now
    assert not d._is_model_unavailable_cached("claude", "haiku")
    with pytest.raises(ValueError):
        d._mark_model_unavailable("claude", "x", "soon")
    with pytest.raises(TypeError):
        d._mark_model_unavailable("claude", "x", [1])
    assert "claude:x" not in d._read_availability_cache()


def test_cache_keys_use_the_text_form(deliberation):
    d = deliberation
    assert d._availability_cache_key("a:b", "c") == d._availability_cache_key("a", "b:c") == "a:b:c"
    assert d._availability_cache_key("", "") == ":"
    assert d._availability_cache_key(None, 5) == f"{None}:{5}"
    assert d._account_route_cache_key("") == "route:"


def test_texts_with_lone_surrogates_come_back_as_they_went_in(deliberation):
    d = deliberation
    odd = "\ud800Seat"
    assert d._availability_cache_key(odd, "\udfff") == f"{odd}:\udfff"
    assert d._account_route_cache_key(odd) == "route:" + odd
    assert d._account_route_key("s", {"quota_group": f" {odd} "}) == "group:" + odd.lower()
    assert d._account_route_key(odd, {"backend": "cli"}) == "cli:" + odd.lower()
    assert d._vendor_for_model(odd) == odd.lower()


def test_route_holds_with_related_keys(deliberation, cache_file):
    d = deliberation
    now = time.time()
    d._write_availability_cache({"route:cli:google-cli:gemini": now + 500, "route:group:claude-gpt": now + 800})
    assert d._get_account_route_unavailable_until("cli:google-cli") == now + 500
    assert d._get_account_route_unavailable_until("cli:google-cli:claude_gpt") is None
    assert d._get_account_route_unavailable_until("group:claude_gpt") == now + 800
    assert d._get_account_route_unavailable_until("") is None
    assert d._is_account_route_unavailable_cached(None) is False
    d._mark_account_route_unavailable("", 60)
    d._mark_account_route_available("group:claude_gpt")  # not the other spelling
    assert d._is_account_route_unavailable_cached("group:claude_gpt")
    d._mark_account_route_unavailable("cli:claude-cli", hold_seconds=120)
    assert d._is_account_route_unavailable_cached("cli:claude-cli")
    d._mark_account_route_available("cli:claude-cli")
    assert not d._is_account_route_unavailable_cached("cli:claude-cli")


def test_replaced_reader_is_what_the_holds_read(deliberation, monkeypatch):
    d = deliberation
    monkeypatch.setattr(d, "_read_availability_cache", lambda: {"s:m": time.time() + 100, "route:r": 1e300})
    assert d._is_model_unavailable_cached("s", "m")
    assert d._get_account_route_unavailable_until("r") == 1e300
