"""Vertex seats: the credentials variable set once, the project search, and OAuth2 tokens from a
service-account key (an RS256 JWT) or an authorized-user refresh token."""
import base64
import json
import os
import subprocess
import urllib.parse

import pytest

from api_fixtures import clean_net, standin  # noqa: F401

GAC = "GOOGLE_APPLICATION_CREDENTIALS"
TOKEN = "standin-access-token-7f3a"
REPLY = "  stand-in reply: caf\u00e9 \u2713\n"


@pytest.fixture(scope="module")
def rsa_key(tmp_path_factory):
    folder = tmp_path_factory.mktemp("sa")
    key = folder / "key.pem"
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", str(key)],
                   check=True, capture_output=True, timeout=30)
    pub = folder / "pub.pem"
    subprocess.run(["openssl", "pkey", "-in", str(key), "-pubout", "-out", str(pub)],
                   check=True, capture_output=True, timeout=30)
    return {"private": key.read_text(), "public": str(pub)}


@pytest.fixture
def vertex(standin, clean_net, home):
    """A clean process: no credentials variable before the test, none left after it."""
    clean_net.setenv("GOOGLE_VERTEX_BASE_URL", standin.url(""))
    os.environ.pop(GAC, None)
    yield standin
    os.environ.pop(GAC, None)


def service_account(path, rsa_key, standin, **extra):
    data = {"type": "service_account", "project_id": "sa-project", "private_key_id": "kid-1",
            "private_key": rsa_key["private"], "client_email": "bot@sa-project.iam.gserviceaccount.com",
            "token_uri": standin.url("/token")}
    data.update(extra)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(data))
    return str(path)


def plain_file(path, **fields):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(fields))
    return str(path)


def call(probe, config, model="gemini-x", **kw):
    return probe.api_call("vertex", dict({"format": "vertex_ai"}, **config), "p", effective_model=model,
                          fmt="vertex_ai", **kw)


def generate_targets(standin):
    return [r["target"] for r in standin.requests if ":generateContent" in r["target"]]


def b64url_json(part):
    return json.loads(base64.urlsafe_b64decode(part + "=" * (-len(part) % 4)))


def test_service_account_token_and_request(probe, vertex, rsa_key, tmp_path):
    creds = service_account(tmp_path / "sa.json", rsa_key, vertex)
    out = call(probe, {"project": "proj-1", "location": "us-east5", "credentials_path": creds})
    assert out == REPLY
    assert os.environ[GAC] == creds  # set through os.environ: Python code sees it too
    token_req, gen_req = vertex.requests
    assert token_req["target"] == "/token"
    assert ("Content-Type", "application/x-www-form-urlencoded") in token_req["raw_headers"]
    form = urllib.parse.parse_qs(token_req["body"].decode())
    assert form["grant_type"] == ["urn:ietf:params:oauth:grant-type:jwt-bearer"]
    header, claims, signature = form["assertion"][0].split(".")
    assert b64url_json(header) == {"alg": "RS256", "typ": "JWT", "kid": "kid-1"}
    c = b64url_json(claims)
    assert (c["iss"], c["aud"], c["scope"]) == ("bot@sa-project.iam.gserviceaccount.com", vertex.url("/token"),
                                                "https://www.googleapis.com/auth/cloud-platform")
    assert c["exp"] - c["iat"] == 3600
    data, sig = tmp_path / "data", tmp_path / "sig"
    data.write_bytes(f"{header}.{claims}".encode())
    sig.write_bytes(base64.urlsafe_b64decode(signature + "=" * (-len(signature) % 4)))
    verified = subprocess.run(["openssl", "dgst", "-sha256", "-verify", rsa_key["public"], "-signature", str(sig),
                               str(data)], capture_output=True, timeout=30)
    assert verified.returncode == 0, verified.stdout + verified.stderr
    assert gen_req["target"] == ("/v1beta1/projects/proj-1/locations/us-east5/publishers/google/models/"
                                 "gemini-x:generateContent")
    assert ("Authorization", "Bearer " + TOKEN) in gen_req["raw_headers"]
    body = json.loads(gen_req["body"])
    assert body["generationConfig"] == {"maxOutputTokens": 4096, "temperature": 0.7}


def test_variable_set_once_and_project_search_ignores_it(probe, vertex, rsa_key, tmp_path, home):
    first = service_account(tmp_path / "first.json", rsa_key, vertex, project_id="first-project")
    assert call(probe, {"credentials_path": first}) == REPLY
    assert generate_targets(vertex)[-1].startswith("/v1beta1/projects/first-project/")
    # A later seat with other credentials: the variable keeps its first value (its token is
    # used), while the project still comes from this seat's own file.
    second = plain_file(tmp_path / "second.json", project_id="second-project")
    assert call(probe, {"credentials_path": second}) == REPLY
    assert os.environ[GAC] == first
    assert generate_targets(vertex)[-1].startswith("/v1beta1/projects/second-project/")


def test_existing_variable_is_kept_and_defaults_fill_in(probe, vertex, rsa_key, tmp_path, home, clean_net):
    mine = service_account(tmp_path / "mine.json", rsa_key, vertex, project_id="gac-project")
    clean_net.setenv(GAC, mine)
    adc = plain_file(home / ".config" / "gcloud" / "application_default_credentials.json",
                     quota_project_id="", project_id="adc-project")
    plain_file(home / ".kestrow" / "secrets" / "gcp-kestrow-sa.json", project_id="sa-project")
    assert call(probe, {}) == REPLY
    assert os.environ[GAC] == mine
    # The ADC file's empty quota project stops it from giving one: the service-account file does.
    assert generate_targets(vertex)[-1].startswith("/v1beta1/projects/sa-project/locations/us-central1/")
    assert adc


@pytest.mark.parametrize("files,env_project,expected", [
    ({"creds": {"quota_project_id": "quota-p", "project_id": "p"}}, None, "quota-p"),
    ({"creds": {"quota_project_id": None, "project_id": "p"}, "sa": {"project_id": "sa-p"}}, None, "sa-p"),
    ({"creds": {"project_id": "creds-p"}, "adc": {"project_id": "adc-p"}}, None, "creds-p"),
    ({"creds": ["not", "a", "map"], "adc": {"project_id": "adc-p"}}, None, "adc-p"),
    ({"adc": {"project_id": "adc-p"}}, "env-p", "env-p"),
])
def test_project_resolution(probe, vertex, rsa_key, tmp_path, home, clean_net, files, env_project, expected):
    sa = service_account(tmp_path / "token.json", rsa_key, vertex)
    clean_net.setenv(GAC, sa)
    places = {"creds": tmp_path / "creds.json",
              "adc": home / ".config" / "gcloud" / "application_default_credentials.json",
              "sa": home / ".kestrow" / "secrets" / "gcp-kestrow-sa.json"}
    for name, content in files.items():
        places[name].parent.mkdir(parents=True, exist_ok=True)
        places[name].write_text(json.dumps(content))
    if env_project:
        clean_net.setenv("GOOGLE_CLOUD_PROJECT", env_project)
    assert call(probe, {"credentials_path": str(places["creds"])}) == REPLY
    assert generate_targets(vertex)[-1].startswith(f"/v1beta1/projects/{expected}/")


def test_no_project_anywhere(probe, vertex, home, clean_net):
    (home / "sa.json").write_text(json.dumps({"project_id": "never-read"}))
    out = call(probe, {"credentials_path": "~/sa.json"})  # used literally: never found
    assert out == "[vertex error: no GCP project found in config, env, or credentials]"
    assert vertex.requests == [] and GAC not in os.environ


def test_authorized_user_refresh_token(probe, vertex, home):
    plain_file(home / ".config" / "gcloud" / "application_default_credentials.json", type="authorized_user",
               client_id="cid", client_secret="csecret-1", refresh_token="standin-refresh",
               quota_project_id="adc-quota", token_uri=vertex.url("/token"))
    assert call(probe, {"location": "global"}) == REPLY
    form = urllib.parse.parse_qs(vertex.requests[0]["body"].decode())
    assert form == {"grant_type": ["refresh_token"], "client_id": ["cid"], "client_secret": ["csecret-1"],
                    "refresh_token": ["standin-refresh"]}
    assert generate_targets(vertex) == [
        "/v1beta1/projects/adc-quota/locations/global/publishers/google/models/gemini-x:generateContent"]


def test_refused_token_is_mapped_without_secrets(probe, vertex, home):
    plain_file(home / ".config" / "gcloud" / "application_default_credentials.json", type="authorized_user",
               client_id="cid", client_secret="csecret-1", refresh_token="wrong-refresh-token",
               project_id="p", token_uri=vertex.url("/token"))
    out = call(probe, {"name": "Vertex"})
    assert out == "[Vertex error: HTTP Error 400: Bad Request]"
    assert generate_targets(vertex) == []


def test_missing_credentials(probe, vertex):
    out = call(probe, {"project": "p", "name": "Vertex"})
    assert out == "[Vertex error: Your default credentials were not found.]"


def test_vertex_without_client_form_sends_the_rest_request(probe, vertex, home):
    url = vertex.url("/v1beta/models/ok:generateContent")
    out = call(probe, {"api_url": url, "api_key": "AIza"}, client_forms=False)
    assert out == REPLY
    assert [r["target"] for r in vertex.requests] == ["/v1beta/models/ok:generateContent?key=AIza"]
    assert GAC not in os.environ


def test_parallel_seats_set_the_variable_once(probe, vertex, rsa_key, tmp_path):
    import threading
    files = [service_account(tmp_path / f"sa{i}.json", rsa_key, vertex, project_id=f"p{i}") for i in range(6)]
    replies = [None] * len(files)
    barrier = threading.Barrier(len(files))

    def seat(i):
        barrier.wait(10)
        replies[i] = call(probe, {"credentials_path": files[i]})

    threads = [threading.Thread(target=seat, args=(i,)) for i in range(len(files))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    assert replies == [REPLY] * len(files)
    assert os.environ[GAC] in files
    assert sorted(t.split("/")[3] for t in generate_targets(vertex)) == [f"p{i}" for i in range(6)]
