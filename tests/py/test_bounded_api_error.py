"""The hard-limited call's error mapping over stand-in error objects of every kind."""
import pytest


def error_class(name, base=Exception):
    return type(name, (base,), {})


def make(name, status=None, message="", has_status=True):
    e = error_class(name)(message)
    if has_status:
        e.status_code = status
    return e


class Unprintable(Exception):
    status_code = 429

    def __str__(self):
        raise RuntimeError("no text")


Unprintable.__name__ = "RateLimitError"


class BadStatus(Exception):
    @property
    def status_code(self):
        raise RuntimeError("no status")


BadStatus.__name__ = "NotFoundError"


class IntLike(int):
    pass


KINDS = [
    ("APITimeoutError", "timeout"), ("APIConnectionError", "connection_failed"),
    ("AuthenticationError", "authentication_failed"), ("PermissionDeniedError", "permission_denied"),
    ("NotFoundError", "model_unavailable"), ("RateLimitError", "rate_limited"),
    ("BadRequestError", "invalid_request"), ("UnprocessableEntityError", "invalid_request"),
    ("InternalServerError", "provider_error"), ("APIResponseValidationError", "schema_error"),
    ("APIStatusError", "request_failed"), ("APIError", "request_failed"),
    ("TypeError", "client_configuration"), ("ValueError", "client_configuration"),
]


@pytest.mark.parametrize("name,category", KINDS)
def test_kind_table(deliberation, name, category):
    out = deliberation._bounded_api_error(make(name, has_status=False))
    assert out == f"[bounded API {category} [{name}]; no retry attempted]"


@pytest.mark.parametrize("error,expected", [
    (make("RateLimitError", 429), "rate_limited (HTTP 429) [RateLimitError]"),
    (make("BadRequestError", 400, "Your credit balance is too low to access the API"),
     "quota_exhausted (HTTP 400) [BadRequestError]"),
    (make("APIStatusError", 404), "model_unavailable (HTTP 404) [APIStatusError]"),
    (make("APIStatusError", 401), "authentication_failed (HTTP 401) [APIStatusError]"),
    (make("APIError", 403), "permission_denied (HTTP 403) [APIError]"),
    (make("Unlisted", 429), "rate_limited (HTTP 429)"),
    (make("InternalServerError", 429), "provider_error (HTTP 429) [InternalServerError]"),
    (make("Conflict", 409), "request_failed (HTTP 409)"),
    (make("KeyError", has_status=False, message="missing field choices"), "request_failed"),
    (TypeError("bad"), "client_configuration [TypeError]"),
    (make("NotFoundError", 600), "model_unavailable [NotFoundError]"),
    (make("NotFoundError", 99), "model_unavailable [NotFoundError]"),
    (make("NotFoundError", True), "model_unavailable [NotFoundError]"),
    (make("NotFoundError", "404"), "model_unavailable [NotFoundError]"),
    (make("NotFoundError", 404.0), "model_unavailable [NotFoundError]"),
    (make("NotFoundError", 2 ** 80), "model_unavailable [NotFoundError]"),
    (make("APIStatusError", IntLike(404)), "model_unavailable (HTTP 404) [APIStatusError]"),
    (make("APIConnectionError", None, "You've hit your USAGE LIMIT"), "quota_exhausted [APIConnectionError]"),
    (make("Other", 500, "insufficient_quota"), "quota_exhausted (HTTP 500)"),
    (make("APIStatusError", 402, "please Regain Access"), "quota_exhausted (HTTP 402) [APIStatusError]"),
    (Unprintable(), "rate_limited (HTTP 429) [RateLimitError]"),
    (BadStatus("quota exceeded"), "quota_exhausted [NotFoundError]"),
])
def test_edge_cases(deliberation, error, expected):
    # Every result is the sentinel constructor's form of the message.
    message = f"bounded API {expected}; no retry attempted"
    assert deliberation._bounded_api_error(error) == deliberation._sentinel(message)
    assert deliberation._bounded_api_error(error) in ("[" + message + "]", "[error: " + message + "]")


def test_subclass_of_listed_kind_is_not_listed(deliberation):
    base = error_class("RateLimitError")
    sub = type("VendorRateLimit", (base,), {})("slow down")
    sub.status_code = 418
    assert deliberation._bounded_api_error(sub) == "[bounded API request_failed (HTTP 418); no retry attempted]"


def test_message_never_shown(deliberation):
    out = deliberation._bounded_api_error(make("BadRequestError", 400, "key sk-live-123 rejected: quota exceeded"))
    assert "sk-live" not in out and "rejected" not in out
