"""Binding an executor review around a block of host code."""
import threading

import pytest


@pytest.fixture
def review_cls(deliberation):
    from ai.frontend.shipping_provider import ProviderReview
    return ProviderReview


def current(d):
    return d._EXECUTOR_REVIEW.get()


def test_binds_for_the_block_only(deliberation, review_cls):
    d = deliberation
    review = review_cls("a")
    assert current(d) is None
    with d._executor_review_context(review) as target:
        assert target is None
        assert current(d) is review
    assert current(d) is None


def test_nesting_restores_the_outer_review(deliberation, review_cls):
    d = deliberation
    a, b = review_cls("a"), review_cls("b")
    with d._executor_review_context(a):
        with d._executor_review_context(b):
            assert current(d) is b
        assert current(d) is a
    assert current(d) is None


def test_error_in_block_restores_and_passes_through(deliberation, review_cls):
    d = deliberation
    a, b = review_cls("a"), review_cls("b")
    with d._executor_review_context(a):
        with pytest.raises(KeyError, match="inner"):
            with d._executor_review_context(b):
                raise KeyError("inner")
        assert current(d) is a


@pytest.mark.parametrize("bad", [None, {}, "review", object()])
def test_refuses_anything_but_a_review(deliberation, bad):
    with pytest.raises(ValueError, match="^invalid executor review context$"):
        with deliberation._executor_review_context(bad):
            pytest.fail("the block must not run")
    assert current(deliberation) is None


def test_look_alike_class_is_refused_and_subclass_accepted(deliberation, review_cls):
    class LookAlike:
        models = {}
        policy = {}

    with pytest.raises(ValueError):
        with deliberation._executor_review_context(LookAlike()):
            pass

    class Derived(review_cls):
        pass

    r = Derived("derived")
    with deliberation._executor_review_context(r):
        assert current(deliberation) is r


def test_binding_is_per_thread(deliberation, review_cls):
    seen = {}
    with deliberation._executor_review_context(review_cls("main")):
        t = threading.Thread(target=lambda: seen.setdefault("t", current(deliberation)))
        t.start()
        t.join()
    assert seen["t"] is None

    barrier = threading.Barrier(2)
    results = {}

    def worker(name):
        r = review_cls(name)
        with deliberation._executor_review_context(r):
            barrier.wait()
            results[name] = current(deliberation) is r
            barrier.wait()

    threads = [threading.Thread(target=worker, args=(n,)) for n in ("x", "y")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {"x": True, "y": True}


def test_missing_review_module_is_an_import_error(deliberation, review_cls, monkeypatch):
    import sys
    monkeypatch.setitem(sys.modules, "ai.frontend.shipping_provider", None)
    with pytest.raises(ImportError):
        with deliberation._executor_review_context(review_cls("a")):
            pytest.fail("the block must not run")
    assert current(deliberation) is None


def test_missing_review_class_is_an_import_error(deliberation, review_cls, monkeypatch):
    import ai.frontend.shipping_provider as sp
    monkeypatch.delattr(sp, "ProviderReview")
    with pytest.raises(ImportError):
        with deliberation._executor_review_context(review_cls("a")):
            pass


def test_context_is_a_function_and_the_error_type_the_only_class(deliberation, review_cls):
    d = deliberation
    assert not isinstance(d._executor_review_context, type)
    assert [n for n, v in vars(d).items() if isinstance(v, type)] == ["_PrivateSpaceRefused"]
    cm = d._executor_review_context(review_cls("a"))
    assert current(d) is None  # nothing is checked or bound before the block is entered
    with cm:
        assert current(d) is not None
    assert current(d) is None
