"""Our time stamps against datetime's."""
import random
import time
from datetime import datetime, timezone

import pytest

UTC = "%Y-%m-%dT%H:%M:%SZ"


def test_utc_stamp_of_given_instants(probe):
    rng = random.Random(2)
    instants = [0.0, -0.5, -1e-7, 0.9999994, 0.9999995, 0.9999996, 1.5, 951782400.0, 4102444800.0,
                -62135596800.0, 253402300799.0, 253402300799.9999995]
    instants += [rng.uniform(-2e9, 4e9) for _ in range(2000)]
    instants += [rng.randint(0, 2**32) + rng.choice([0.4999995, 0.9999995, 0.5, 0.25]) for _ in range(500)]
    for t in instants:
        try:
            expected = datetime.fromtimestamp(t, timezone.utc).strftime(UTC)
        except (ValueError, OverflowError):
            with pytest.raises(ValueError):
                probe.clock_utc_stamp(t)
            continue
        assert probe.clock_utc_stamp(t) == expected, t


@pytest.mark.parametrize("t", [float("nan"), float("inf"), -1e300, 1e20])
def test_utc_stamp_out_of_range(probe, t):
    with pytest.raises(ValueError):
        probe.clock_utc_stamp(t)


def test_current_stamps(probe):
    # Taken twice around ours, so a second boundary in between cannot fail the test.
    before = datetime.now(timezone.utc).strftime(UTC)
    ours = probe.clock_utc_stamp_now()
    after = datetime.now(timezone.utc).strftime(UTC)
    assert ours in (before, after)
    before = datetime.now().strftime("%Y%m%d_%H%M%S")
    ours = probe.clock_local_stamp()
    after = datetime.now().strftime("%Y%m%d_%H%M%S")
    assert ours in (before, after)
    a = time.time()
    b = probe.clock_now()
    assert a <= b <= time.time()
