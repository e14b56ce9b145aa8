"""One API-seat POST to the loopback stand-in vendor, through our HTTPS client (the test
probe's entry) and through Python's urllib.request, side by side, plain HTTP and TLS.

Each row is the median of repeated single calls (a fresh connection each time, as a seat
call makes), with the same JSON body and the same stand-in reply.

    bash scripts/setup.sh && /usr/bin/python3 bench/api_client_bench.py [calls]
"""
import json
import os
import ssl
import statistics
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.environ.get("KD_BUILD_DIR", os.path.join(ROOT, "build")), "python"))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))
import kd_probe  # noqa: E402
from vendor_standin import VendorStandin, make_ca  # noqa: E402

PROMPT = "Review the attached change and list the risks you see.\n" * 70  # about 4 KiB
BODY = json.dumps({"model": "ok", "messages": [{"role": "system", "content": "Be terse."},
                                               {"role": "user", "content": PROMPT}],
                   "max_completion_tokens": 4096}).encode()
HEADERS = [("Authorization", "Bearer sk-bench"), ("Content-Type", "application/json")]


def ours(url):
    r = kd_probe.http_post(url, HEADERS, BODY)
    assert r.get("status") == 200, r
    return json.loads(r["body"])


def theirs(url, context):
    req = urllib.request.Request(url, data=BODY, method="POST", headers=dict(HEADERS))
    with urllib.request.urlopen(req, timeout=45, context=context) as resp:
        return json.loads(resp.read())


def median_ms(fn, calls):
    fn()  # warm: first-use costs (libcurl's and ssl's set-up) are not a per-call cost
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        fn()
        times.append((time.perf_counter() - start) * 1e3)
    return statistics.median(times)


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    with tempfile.TemporaryDirectory(prefix="kd-api-bench-") as folder:
        ca = make_ca(folder)
        os.environ["SSL_CERT_FILE"] = ca["ca"]
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"):
            os.environ.pop(name, None)
        context = ssl.create_default_context(cafile=ca["ca"])
        print(f"{'one POST, median of ' + str(calls):<28} {'ours':>10} {'urllib':>10}")
        for label, tls in (("plain HTTP", None), ("TLS", ca)):
            with VendorStandin(tls=tls, lifetime=600) as s:
                url = s.url("/v1/chat/completions")
                a = median_ms(lambda: ours(url), calls)
                b = median_ms(lambda: theirs(url, context if tls else None), calls)
                print(f"{label:<28} {a:8.2f} ms {b:8.2f} ms")


if __name__ == "__main__":
    main()
