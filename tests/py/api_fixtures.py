"""Fixtures of the API seat tests: the stand-in vendor servers (plain and TLS), the test CA,
the CONNECT proxy, and a clean network environment (no proxy or trust variables)."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fixtures"))
import vendor_standin  # noqa: E402
from vendor_standin import ConnectProxy, VendorStandin, make_ca  # noqa: E402,F401

NETWORK_VARIABLES = ("http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY",
                     "ALL_PROXY", "all_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR", "REQUEST_METHOD",
                     "ANTHROPIC_BASE_URL", "GOOGLE_GEMINI_BASE_URL", "GOOGLE_VERTEX_BASE_URL",
                     "GOOGLE_APPLICATION_CREDENTIALS", "GOOGLE_CLOUD_PROJECT", "INTERNAL_PYTEST_GUARD")


@pytest.fixture
def clean_net(monkeypatch):
    for name in NETWORK_VARIABLES:
        monkeypatch.delenv(name, raising=False)
    return monkeypatch


@pytest.fixture
def standin(clean_net):
    with VendorStandin(lifetime=60) as s:
        yield s


@pytest.fixture(scope="session")
def test_ca(tmp_path_factory):
    return make_ca(tmp_path_factory.mktemp("ca"))


@pytest.fixture(scope="session")
def other_ca(tmp_path_factory):
    return make_ca(tmp_path_factory.mktemp("other-ca"), name="kestrow-other-ca")


@pytest.fixture
def tls_standin(clean_net, test_ca):
    with VendorStandin(tls=test_ca, lifetime=60) as s:
        yield s


def header_lines(entry, skip=("host", "content-length")):
    """The recorded request's header lines in order, without the transport's own."""
    return [(k, v) for k, v in entry["raw_headers"] if k.lower() not in skip]


LONG_TEXT = vendor_standin.LONG_TEXT
QUOTA_TEXT = vendor_standin.QUOTA_TEXT
