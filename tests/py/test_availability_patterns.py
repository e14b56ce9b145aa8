"""The unavailability detectors and hold times against a reference written with Python's
own `re`, run on the module's exposed pattern tables: a generated corpus of provider
failure texts must get the same answers from the C++ core as from `re`."""
import random
import re

import pytest

RETRY_AFTER = [
    (r"(?:retry[\s-]*after|try\s+again|resets?|available)[:\s]+(?:in\s+)?(\d+)\s*(?:h|hr|hrs|hour|hours)\b", 3600),
    (r"(?:retry[\s-]*after|try\s+again|resets?|available)[:\s]+(?:in\s+)?(\d+)\s*(?:m|min|mins|minute|minutes)\b", 60),
    (r"(?:retry[\s-]*after|try\s+again|resets?|available)[:\s]+(?:in\s+)?(\d+)\s*(?:s|sec|secs|second|seconds)\b", 1),
    (r"retry[\s-]*after[:\s]+(\d+)(?!\s*[a-z0-9])", 1),
]
PATTERNS = {
    "_UNPARSED_WAIT_RE": r"(?:retry[\s-]*after|try\s+again|resets?|available)[:\s]+(?:in\s+)?\d+\s*(?!(?:s|sec|secs|second|seconds|m|min|mins|minute|minutes|h|hr|hrs|hour|hours)\b)[a-z]+",
    "_ABSOLUTE_RESET_RE": r"(?:try\s+again|resets?|available|back)\s+(?:at|on)\s+(?:\w{3,9}\s+\d{1,2}|\d{1,2}\s+\w{3,9}|\d{4}-\d{2}-\d{2})",
    "_AUTH_FAILURE_RE": r"\b401\b|\b403\b|invalid\s*api\s*key|unauthorized|forbidden|authentication",
    "_TRANSPORT_FAILURE_RE": r"\b(5\d\d)\b|overloaded|gateway\s*timeout|server\s*error|connection\s*(reset|refused|aborted|timed\s*out)|timed out after|temporar(?:y|ily)\s*(failure|unavailable)",
}
NO_USABLE = r"\[(?:error: )?(?:muse_cli|copilot_cli) returned no usable response(?:\]$| \()"
LOCAL_TIMEOUT = re.compile(
    r"\[gemini(?: CLI timed out after [0-9]+s(?:; quota unknown)?|-family CLI exit -?[0-9]+: reported timeout"
    r"(?:; quota unknown)?; partial stdout excluded)\]")


def test_pattern_tables_are_python_patterns_with_the_stated_text_and_flags(deliberation):
    d = deliberation
    assert isinstance(d._RETRY_AFTER_RES, tuple) and len(d._RETRY_AFTER_RES) == 4
    for (pattern, unit), (text, seconds) in zip(d._RETRY_AFTER_RES, RETRY_AFTER):
        assert isinstance(pattern, re.Pattern)
        assert (pattern.pattern, pattern.flags & re.I, unit) == (text, re.I, seconds)
    for name, text in PATTERNS.items():
        p = getattr(d, name)
        assert (p.pattern, p.flags & re.I) == (text, re.I), name
    assert d._CLI_NO_USABLE_RESPONSE_RE.pattern == NO_USABLE
    assert d._CLI_NO_USABLE_RESPONSE_RE.flags & re.I == 0
    assert (d.MODEL_UNAVAILABLE_TTL_SECONDS, d.UNAVAILABLE_HOLD_TRANSIENT_SECONDS,
            d.UNAVAILABLE_HOLD_QUOTA_MIN_SECONDS, d.UNAVAILABLE_HOLD_MAX_SECONDS) == (3600, 120, 3600, 86400)
    assert [type(t) for t in (d._UNAVAILABLE_MARKERS, d._QUOTA_WALL_MARKERS, d._QUOTA_WALL_EXCLUSIONS)] == [tuple] * 3
    assert (len(d._UNAVAILABLE_MARKERS), len(d._QUOTA_WALL_MARKERS), len(d._QUOTA_WALL_EXCLUSIONS)) == (21, 23, 3)
    assert d._QUOTA_WALL_EXCLUSIONS == ("model_not_found", "no such model", "does not exist")


class Reference:
    """The detectors and hold times as the module's tables describe them, on Python's re."""

    def __init__(self, d):
        self.d = d

    def local_timeout(self, out):
        return isinstance(out, str) and LOCAL_TIMEOUT.fullmatch(out.strip()) is not None

    def no_usable(self, out):
        s = (str(out) if out else "").strip()
        return s.endswith("]") and self.d._CLI_NO_USABLE_RESPONSE_RE.match(s) is not None

    @staticmethod
    def _bracketed_lower(out):
        s = str(out).strip()
        return s.lower() if s.startswith("[") and s.endswith("]") else None

    def unavailable(self, out):
        if not out or self.local_timeout(out) or self.no_usable(out):
            return False
        low = self._bracketed_lower(out)
        return low is not None and any(m in low for m in self.d._UNAVAILABLE_MARKERS)

    def quota_wall(self, out):
        if not out or self.local_timeout(out):
            return False
        low = self._bracketed_lower(out)
        if low is None or any(m in low for m in self.d._QUOTA_WALL_EXCLUSIONS):
            return False
        if "context" in low and "exceed" in low:
            return False
        if "max" in low and "token" in low and "exceed" in low:
            return False
        return any(m in low for m in self.d._QUOTA_WALL_MARKERS)

    def classify(self, out):
        text = str(out) if out else ""
        if self.local_timeout(text):
            return "transport"
        if self.quota_wall(text):
            return "quota"
        if self.d._AUTH_FAILURE_RE.search(text):
            return "auth"
        if self.d._TRANSPORT_FAILURE_RE.search(text):
            return "transport"
        return "unknown"

    def wait(self, out):
        text = out or ""
        for pattern, unit in self.d._RETRY_AFTER_RES:
            m = pattern.search(text)
            if not m:
                continue
            seconds = int(m.group(1)) * unit
            if seconds <= 0:
                continue
            return min(seconds, self.d.UNAVAILABLE_HOLD_MAX_SECONDS)
        return None

    def hold(self, out):
        text = out or ""
        kind, wait = self.classify(text), self.wait(text)
        if kind == "quota":
            if wait is not None and wait > 3600:
                return wait, "quota:provider-reset"
            if self.d._ABSOLUTE_RESET_RE.search(text):
                return 86400, "quota:future-reset-unparsed"
            return 3600, "quota"
        if kind == "auth":
            return 3600, "auth"
        if kind == "transport":
            if wait is not None:
                return wait, "transport:provider-retry-after"
            if self.d._UNPARSED_WAIT_RE.search(text):
                return 3600, "transport:wait-unparsed"
            return 120, "transport"
        if wait is not None:
            return wait, "unknown:provider-retry-after"
        return 3600, "unknown"


LEADS = ["retry after", "Retry-After:", "retry-after", "retry  after", "RETRY AFTER", "try again in", "Try Again",
         "try\tagain in", "reset", "resets:", "Resets in", "available", "available:", "back on", "resets on",
         "try again at", "available in", "wait"]
NUMBERS = ["0", "7", "007", "30", "60", "3600", "3601", "48", "120", "86401", "9" * 25, "\u0663", "\uff11\uff12",
           "2026-03-05", "5", "-3"]
UNITS = ["", " ", "h", " hr", " hrs", "hour", " hours", "m", " min", "mins", " minute", "minutes", "s", " sec",
         "secs", " second", " seconds", " days", "d", "x", ".", "]", " x", " March", "pm", " \u017fec", "\u212a"]
WORDS = ["quota", "Rate Limit", "ratelimit", "429", "403", "401", "402", "not available", "unavailable",
         "permission", "regional", "model_not_found", "insufficient_quota", "exceeded", "context length exceeded",
         "max tokens exceeded", "does not exist", "no such model", "usage limit", "limit reached", "limit resets",
         "out of usage", "out of extra usage", "weekly limit", "session limit", "hit your", "credit-exhausted",
         "credit_exhausted", "credit", "billing", "spend", "regain access", "balance", "exhausted",
         "payment required", "specified api usage limits", "forbidden", "Unauthorized", "invalid api key",
         "invalidapikey", "authentication", "500", "503", "5000", "overloaded", "gateway timeout", "server  error",
         "connection reset", "Connection Refused", "connection timed out", "timed out after", "temporarily unavailable",
         "temporary failure", "March 5", "5 March", "at 5pm", "HTTP", "\u0130", "\u00a0", "\u2028", "error:",
         "gemini CLI timed out after 600s", "; quota unknown"]
WHOLE = ["[gemini CLI timed out after 600s; quota unknown]", " [gemini CLI timed out after 5s] ",
         "[gemini-family CLI exit -1: reported timeout; partial stdout excluded]",
         "[gemini-family CLI exit 2: reported timeout; quota unknown; partial stdout excluded]",
         "[muse_cli returned no usable response]", "[error: copilot_cli returned no usable response (quota)]",
         "[copilot_cli returned no usable response: quota]", "[Copilot_cli returned no usable response]",
         "[muse_cli returned no usable response (rate limit) ]x", "", "[]", "[ ]", "[Claude returned no text block]"]


def corpus(seed=20250101, count=2500):
    rng = random.Random(seed)
    texts = list(WHOLE)
    for _ in range(count):
        parts = []
        for _ in range(rng.randint(1, 4)):
            if rng.random() < 0.55:
                parts.append(rng.choice(LEADS) + rng.choice(["", " ", ": ", "  "]) + rng.choice(NUMBERS)
                             + rng.choice(UNITS))
            else:
                parts.append(rng.choice(WORDS))
        body = rng.choice([" ", "; ", ", ", "\n"]).join(parts)
        shape = rng.random()
        if shape < 0.6:
            body = "[" + body + "]"
        elif shape < 0.7:
            body = rng.choice([" ", "\t", "\u3000"]) + "[" + body + "]" + rng.choice(["", "\n", " tail"])
        texts.append(body)
    return texts


@pytest.fixture(scope="module")
def cases(deliberation):
    return Reference(deliberation), corpus()


def test_detectors_agree_with_python_re(deliberation, cases):
    d = deliberation
    ref, texts = cases
    mismatches = []
    for t in texts:
        got = (d._is_local_cli_timeout(t), d._is_cli_no_usable_response(t), d._is_unavailable_error(t),
               d._is_quota_wall_error(t))
        want = (ref.local_timeout(t), ref.no_usable(t), ref.unavailable(t), ref.quota_wall(t))
        if got != want:
            mismatches.append((t, got, want))
    assert mismatches == []


def test_hold_times_agree_with_python_re(deliberation, cases):
    d = deliberation
    ref, texts = cases
    mismatches = []
    for t in texts:
        got = (d.classify_unavailability(t), d._parsed_provider_wait(t), d.unavailable_hold_seconds(t))
        want = (ref.classify(t), ref.wait(t), ref.hold(t))
        if got != want:
            mismatches.append((t, got, want))
    assert mismatches == []


@pytest.mark.parametrize("value", [None, "", 0, False, [], 429, ["[quota]"], 3.5])
def test_non_text_replies(deliberation, value):
    d = deliberation
    ref = Reference(d)
    assert d._is_local_cli_timeout(value) is False
    assert d._is_cli_no_usable_response(value) == ref.no_usable(value)
    assert d._is_unavailable_error(value) == ref.unavailable(value)
    assert d._is_quota_wall_error(value) == ref.quota_wall(value)
    assert d.classify_unavailability(value) == ref.classify(value)


def test_hold_decision_shape(deliberation):
    d = deliberation
    assert d.unavailable_hold_seconds(None) == (3600, "unknown")
    decision = d.unavailable_hold_seconds("[quota; retry after " + "9" * 500 + " hours]")
    assert decision == (86400, "quota:provider-reset") and type(decision) is tuple and type(decision[0]) is int
    assert d._parsed_provider_wait(None) is None


def test_replaced_detector_is_used_by_its_callers(deliberation, monkeypatch):
    d = deliberation
    seen = []

    def never_local(out):
        seen.append(out)
        return False

    monkeypatch.setattr(d, "_is_local_cli_timeout", never_local)
    text = "[gemini CLI timed out after 600s; quota unknown]"
    assert d._is_unavailable_error(text) is True
    assert d.classify_unavailability(text) == "quota"
    assert text in seen


@pytest.mark.parametrize("wait, expected", [
    (7200.9, (7200, "quota:provider-reset")),
    (float("inf"), (2**63 - 1, "quota:provider-reset")),
    (float("nan"), (3600, "quota")),
    (None, (3600, "quota")),
])
def test_replaced_wait_reader_is_used_by_the_hold_decision(deliberation, monkeypatch, wait, expected):
    monkeypatch.setattr(deliberation, "_parsed_provider_wait", lambda out: wait)
    assert deliberation.unavailable_hold_seconds("[quota exceeded]") == expected
