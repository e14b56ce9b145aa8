"""The 3.10 ISO grammar, the strptime date reading and New York dates against datetime."""
import random
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

import pytest


def python_fields(text):
    d = datetime.fromisoformat(text)
    off = d.utcoffset()
    off_us = None if off is None else (off.days * 86400 + off.seconds) * 1_000_000 + off.microseconds
    return (d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond, off_us)


ACCEPTED_BY_310 = [
    "2026-07-01", "2026-07-01T00:00:00", "2026-07-01 12", "2026-07-01T12:30", "2026-07-01T12:30:45",
    "2026-07-01T12:30:45.123", "2026-07-01T12:30:45.123456", "2026-07-01T12:30:45+05:00",
    "2026-07-01T12:30-08:00", "2026-07-01T23:00:00-08:00", "2026-07-01T12:30:45+05:30:15",
    "2026-07-01T12:30:45+00:00:01.000001",
    "2026-07-01x12:30", "2026-07-01\u00e912:30", "2026-07-01\u20ac12:30", "2026-07-01\U0001f600" "12:30",
    "2024-02-29T00:00", "0001-01-01", "9999-12-31T23:59:59.999999", "2025-03-10T03:30:00+00:00",
]

REFUSED_BY_310 = [
    "20260701", "2026-07-01T00:00:00Z", "2026-7-1", "2026-07-1", "2026-13-01", "2026-02-30", "0000-01-01",
    " 2026-07-01", "2026-07-01 ", "2026-07-01T", "2026-07-01T1", "2026-07-01T123", "2026-07-01T12:3",
    "2026-07-01T12:30:", "2026-07-01T12:30:45.", "2026-07-01T12:30:45.12", "2026-07-01T12:30:45.1234",
    "2026-07-01T24:00", "2026-07-01T12:60", "2026-07-01T12:30+05", "2026-07-01T12:30+0500",
    "2026-07-01T12:30+24:00", "2026-W27-3", "2026-182", "", "2026-07-01 noon", "07/01/2026",
]


@pytest.mark.parametrize("text", ACCEPTED_BY_310)
def test_accepted_texts_read_as_datetime_reads_them(probe, text):
    assert probe.clock_fromisoformat_310(text) == python_fields(text)


@pytest.mark.parametrize("text", REFUSED_BY_310)
def test_texts_3_10_refuses(probe, text):
    assert probe.clock_fromisoformat_310(text) is None


def test_random_isoformat_texts_agree_where_accepted(probe):
    # Every text our grammar accepts, the host's (3.10 or later) accepts with the same value.
    rng = random.Random(7)
    pieces = ["2026-07-01", "1999-12-31", "2024-02-29", "T", " ", "12", ":", "30", "45", ".", "123", "456",
              "+", "-", "05", "00", "Z", "x"]
    for _ in range(4000):
        text = "".join(rng.choice(pieces) for _ in range(rng.randint(1, 9)))
        ours = probe.clock_fromisoformat_310(text)
        if ours is not None:
            assert ours == python_fields(text), text


@pytest.mark.parametrize("text,expected", [
    ("2026-07-01", (2026, 7, 1)), ("2026-7-1", (2026, 7, 1)), ("2026-10-1", (2026, 10, 1)),
    ("2026-07- 1", (2026, 7, 1)), ("2026-1-12", (2026, 1, 12)), ("\uff12\uff10\uff12\uff16-07-01", (2026, 7, 1)),
    ("2026-07-01T", None), ("20260701", None), ("2026-13-01", None), ("2026-02-30", None),
    ("0000-01-01", None), ("07/01/2026", None), ("2026-1-123", None), (" 2026-07-0", None), ("2026-00-01", None),
])
def test_strptime_date_reading(probe, text, expected):
    assert probe.clock_strptime_ymd(text) == expected
    try:
        d = datetime.strptime(text, "%Y-%m-%d")
        python = (d.year, d.month, d.day)
    except ValueError:
        python = None
    assert python == expected


def test_new_york_dates_follow_daylight_saving(probe):
    ny = ZoneInfo("America/New_York")
    rng = random.Random(3)
    instants = [datetime(2025, 3, 10, 3, 30, tzinfo=timezone.utc), datetime(2025, 7, 1, 4, 0, tzinfo=timezone.utc),
                datetime(2025, 7, 1, 3, 59, 59, tzinfo=timezone.utc), datetime(2025, 11, 2, 5, 30, tzinfo=timezone.utc)]
    start = datetime(1990, 1, 1, tzinfo=timezone.utc)
    # Up to 2037: beyond the last transition of the zone files, only Python reads their rule footer.
    instants += [start + timedelta(seconds=rng.randint(0, 47 * 365 * 86400)) for _ in range(3000)]
    for t in instants:
        epoch_us = int(t.timestamp()) * 1_000_000
        assert probe.clock_date_in_zone("America/New_York", epoch_us) == t.astimezone(ny).date().isoformat(), t


def test_unknown_zone_is_a_key_error(probe):
    with pytest.raises(KeyError, match="No time zone found with key Nowhere/City"):
        probe.clock_date_in_zone("Nowhere/City", 0)
