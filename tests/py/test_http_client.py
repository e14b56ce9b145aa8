"""The platform HTTPS client: trust, proxies, time-outs and cancellation, held against urllib."""
import json
import os
import shutil
import ssl
import subprocess
import time
import urllib.error
import urllib.request

import pytest

from api_fixtures import ConnectProxy, clean_net, other_ca, standin, test_ca, tls_standin  # noqa: F401

BODY = json.dumps({"model": "ok", "messages": []}).encode()
HEADERS = [("Content-Type", "application/json")]


def post(probe, url, **kw):
    return probe.http_post(url, HEADERS, BODY, **kw)


def urllib_post(url, timeout=10, context=None):
    req = urllib.request.Request(url, data=BODY, method="POST", headers=dict(HEADERS))
    try:
        with urllib.request.urlopen(req, timeout=timeout, context=context) as r:
            return {"status": r.status, "body": r.read()}
    except Exception as e:  # noqa: BLE001 - the text is what is compared
        return {"error_kind": type(e).__name__, "error": str(e)}


def test_tls_with_test_ca_from_ssl_cert_file(probe, tls_standin, test_ca, clean_net):
    clean_net.setenv("SSL_CERT_FILE", test_ca["ca"])
    url = tls_standin.url("/v1/chat/completions")
    out = post(probe, url)
    assert out["status"] == 200 and json.loads(out["body"])["choices"]
    assert urllib_post(url, context=ssl.create_default_context())["status"] == 200


def test_tls_with_test_ca_from_ssl_cert_dir(probe, tls_standin, test_ca, clean_net, tmp_path):
    folder = tmp_path / "certs"
    folder.mkdir()
    shutil.copy(test_ca["ca"], folder / "ca.pem")
    subprocess.run(["openssl", "rehash", str(folder)], check=True, capture_output=True, timeout=30)
    clean_net.setenv("SSL_CERT_DIR", str(folder))
    clean_net.setenv("SSL_CERT_FILE", str(tmp_path / "none.pem"))
    assert post(probe, tls_standin.url("/v1/chat/completions"))["status"] == 200


def test_wrong_ca_is_refused_with_a_clear_sentinel(probe, tls_standin, other_ca, clean_net):
    clean_net.setenv("SSL_CERT_FILE", other_ca["ca"])
    url = tls_standin.url("/v1/chat/completions")
    out = post(probe, url)
    reason = "certificate verify failed: unable to get local issuer certificate"
    assert out == {"error_kind": "URLError", "error": f"<urlopen error [SSL: CERTIFICATE_VERIFY_FAILED] {reason}>"}
    theirs = urllib_post(url, context=ssl.create_default_context())
    assert theirs["error_kind"] == "URLError" and f"[SSL: CERTIFICATE_VERIFY_FAILED] {reason}" in theirs["error"]
    reply = probe.api_call("seat", {"api_url": url, "api_key": "sk-1", "name": "Seat"}, "hi",
                           effective_model="ok", client_forms=False)
    assert reply == f"[Seat error: <urlopen error [SSL: CERTIFICATE_VERIFY_FAILED] {reason}>]"


def test_https_goes_through_the_connect_proxy(probe, tls_standin, test_ca, clean_net):
    clean_net.setenv("SSL_CERT_FILE", test_ca["ca"])
    with ConnectProxy(lifetime=30) as proxy:
        clean_net.setenv("HTTPS_PROXY", proxy.url)
        out = post(probe, tls_standin.url("/v1/chat/completions"))
        assert out["status"] == 200
        assert proxy.lines == [f"CONNECT 127.0.0.1:{tls_standin.port} HTTP/1.1"]
        clean_net.setenv("NO_PROXY", "localhost, .127.0.0.1")
        assert post(probe, tls_standin.url("/v1/chat/completions"))["status"] == 200
        assert len(proxy.lines) == 1  # bypassed


def test_proxy_tunnel_refusal_and_plain_http_proxy(probe, standin, clean_net):
    with ConnectProxy(lifetime=30) as proxy:
        clean_net.setenv("https_proxy", proxy.url)
        out = post(probe, "https://localhost:9/x")
        assert out == {"error_kind": "URLError", "error": "<urlopen error Tunnel connection failed: 403 Forbidden>"}
        clean_net.setenv("http_proxy", proxy.url)
        out = post(probe, standin.url("/v1/chat/completions"))
        assert out["status"] == 502 and standin.requests == []
        assert proxy.lines[-1] == f"POST {standin.url('/v1/chat/completions')} HTTP/1.1"


PROXY_CASES = [
    {"https_proxy": "http://p:1"},
    {"HTTPS_PROXY": "http://P:2"},
    {"https_proxy": "http://p:1", "HTTPS_PROXY": "http://P:2"},
    {"https_proxy": "", "HTTPS_PROXY": "http://P:2"},
    {"https_proxy": "http://p:1", "no_proxy": "*"},
    {"https_proxy": "http://p:1", "no_proxy": "example.com"},
    {"https_proxy": "http://p:1", "no_proxy": ".example.com"},
    {"https_proxy": "http://p:1", "NO_PROXY": "api.example.com:8443"},
    {"https_proxy": "http://p:1", "no_proxy": " other.org ,  EXAMPLE.COM "},
    {"https_proxy": "http://p:1", "no_proxy": "ample.com"},
    {"https_proxy": "http://p:1", "no_proxy": "", "NO_PROXY": "example.com"},
    {"http_proxy": "http://h:3"},
    {"HTTP_PROXY": "http://h:3", "REQUEST_METHOD": "GET"},
]
URLS = ["https://api.example.com/v1/x", "https://api.example.com:8443/v1", "http://api.example.com/v1",
        "https://EXAMPLE.com/"]


@pytest.mark.parametrize("env", PROXY_CASES)
def test_proxy_choice_matches_urllib(probe, clean_net, env):
    for name, value in env.items():
        clean_net.setenv(name, value)
    for url in URLS:
        scheme, host = url.split("://")[0], urllib.request.urlparse(url).netloc
        proxies = urllib.request.getproxies_environment()
        expected = "" if urllib.request.proxy_bypass_environment(host, proxies) else proxies.get(scheme, "")
        assert probe.http_proxy_for(url) == expected, (env, url)


def test_network_timeout_and_trickle(probe, standin):
    """The time-out bounds each wait, as a socket time-out does: a reply that keeps coming
    in small pieces is read whole; one that never comes gives "timed out"."""
    assert post(probe, standin.url("/v1/chat/completions"), timeout=0.5)["status"] == 200
    hang = json.dumps({"model": "hang"}).encode()
    start = time.monotonic()
    out = probe.http_post(standin.url("/v1/chat/completions"), HEADERS, hang, timeout=0.5)
    assert out == {"error_kind": "TimeoutError", "error": "timed out"}
    assert time.monotonic() - start < 2
    slow = json.dumps({"model": "slow"}).encode()
    out = probe.http_post(standin.url("/v1/chat/completions"), HEADERS, slow, timeout=0.5)
    assert out["status"] == 200 and json.loads(out["body"])["choices"]


def test_cancel_ends_the_transfer_at_once(probe, standin):
    hang = json.dumps({"model": "hang"}).encode()
    start = time.monotonic()
    out = probe.http_post(standin.url("/v1/chat/completions"), HEADERS, hang, timeout=30, cancel_after=0.3)
    assert out == {"error_kind": "Cancelled", "error": "request cancelled at the call deadline"}
    assert time.monotonic() - start < 1.5


def test_cancelled_api_call_returns_a_sentinel(probe, standin):
    config = {"api_url": standin.url("/v1/chat/completions"), "api_key": "sk-1", "name": "Seat"}
    start = time.monotonic()
    out = probe.api_call("seat", config, "hi", effective_model="hang", client_forms=False, cancel_after=0.3)
    assert out == "[Seat error: request cancelled at the call deadline]"
    assert time.monotonic() - start < 1.5


def test_reply_status_reason_and_headers(probe, standin):
    out = probe.http_post(standin.url("/v1/chat/completions"), HEADERS, json.dumps({"model": "quota"}).encode())
    assert (out["status"], out["reason"]) == (429, "Too Many Requests")
    assert ("content-type", "application/json") in out["headers"]
    assert json.loads(out["body"])["error"]["message"]


def test_urllib_texts_for_missing_server(probe, clean_net):
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    url = f"http://127.0.0.1:{port}/x"
    assert post(probe, url) == urllib_post(url)
