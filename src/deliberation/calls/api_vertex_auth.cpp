/*
 * Finds the Google Cloud project and credentials file for a Vertex call and trades that file for
 * an access token. prepare_vertex comes first: it may set the process's credentials variable,
 * which vertex_access_token then reads to find its file. A service-account file leads to a signed
 * assertion, an authorized-user file to its refresh token, and both are posted by
 * form_token_request. Credential failures are thrown as VendorFailure, and secrets are added to
 * the caller's list as they become known, so that error texts can be masked. The environment
 * variable is the only state shared between calls.
 */
#include "deliberation/calls/api_vertex_auth.h"

#include <cctype>
#include <memory>
#include <mutex>
#include <string>

#include "deliberation/calls/api_adapters.h"
#include "deliberation/calls/api_error.h"
#include "deliberation/calls/api_transport.h"
#include "deliberation/core/fail_soft.h"
#include "platform/clock/clock.h"
#include "platform/digest/crypto_library.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/json/json.h"
#include "platform/text/text.h"

namespace deliberation::calls {

namespace files = platform::files;
namespace json = platform::json;
namespace text = platform::text;
using platform::Map;
using platform::Value;

namespace {

constexpr const char* CREDENTIALS_VARIABLE = "GOOGLE_APPLICATION_CREDENTIALS";
constexpr const char* CLOUD_SCOPE = "https://www.googleapis.com/auth/cloud-platform";
constexpr const char* DEFAULT_TOKEN_URI = "https://oauth2.googleapis.com/token";
// The assertion's "exp" is its "iat" plus this: issued at 1000, it expires at 4600.
constexpr long long ASSERTION_LIFETIME_SECONDS = 3600;

[[noreturn]] void fail(const char* kind, std::string message) {
  throw VendorFailure(VendorError{kind, std::nullopt, std::move(message)});
}

// JSON Web Tokens need the alphabet with "-" and "_" and no "=" padding. Each 3 bytes give 4
// characters, a remainder of 1 gives 2 and a remainder of 2 gives 3: "f" becomes "Zg" and "fo"
// becomes "Zm8".
std::string base64url(std::string_view bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // An upper bound that counts a partial group as full: 5 bytes reserve 8 characters and write 7.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += ALPHABET[(n >> 6) & 63];
    out += ALPHABET[n & 63];
  }
  // After the loop 0, 1 or 2 bytes are left; with 0 neither branch runs. The missing low bits are
  // sent as zeros.
  if (i + 1 == bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += ALPHABET[(n >> 6) & 63];
  }
  return out;
}

std::string form_escape(std::string_view s) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: bytes from 0x80 up would be negative as a signed char and index
  // outside HEX. A ":" (0x3A) becomes "%3A", and a space becomes "%20", not "+".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

// Returns the raw signature bytes; the caller encodes them. The smart pointers release the OpenSSL
// objects on the throwing paths too.
std::string rs256_signature(const std::string& pem, std::string_view signing_input) {
  const platform::digest::CryptoLibrary& lib = platform::digest::crypto();
  // The BIO reads the PEM text in place without copying it, so `pem` must stay alive and unchanged
  // until the key is parsed.
  std::unique_ptr<BIO, decltype(lib.BIO_free)> bio(lib.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                   lib.BIO_free);
  // A failed BIO leaves the key null as well, so one check covers both failures.
  std::unique_ptr<EVP_PKEY, decltype(lib.EVP_PKEY_free)> key(
      bio ? lib.PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, lib.EVP_PKEY_free);
  if (!key) fail("ValueError", "Could not deserialize the service account's private key");
  std::unique_ptr<EVP_MD_CTX, decltype(lib.EVP_MD_CTX_free)> ctx(lib.EVP_MD_CTX_new(), lib.EVP_MD_CTX_free);
  size_t length = 0;
  // With a null buffer, the first EVP_DigestSign only reports the largest possible signature
  // length; the second call below does the signing.
  if (!ctx || lib.EVP_DigestSignInit(ctx.get(), nullptr, lib.EVP_sha256(), nullptr, key.get()) != 1 ||
      lib.EVP_DigestSign(ctx.get(), nullptr, &length,
                         reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size()) != 1)
    fail("ValueError", "Could not sign the service account assertion");
  std::string signature(length, '\0');
  if (lib.EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                         reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size()) != 1)
    fail("ValueError", "Could not sign the service account assertion");
  // The second call sets `length` to the bytes really written, which may be fewer than were
  // reserved.
  signature.resize(length);
  return signature;
}

// A missing field and one that is not a string both give "", so callers have one case to test.
std::string text_field(const Value& v, const char* key) {
  const Value& f = v.get(key);
  return f.is_str() ? f.as_str() : std::string();
}

// The project named by a credentials file: quota_project_id when present, else
// project_id; "" for a file that is missing, unreadable or not a JSON object.
std::string file_project(const std::string& path) {
  if (path.empty() || !files::exists(path)) return "";
  // Finding a project is optional, so a read or parse failure becomes "" and the search in
  // prepare_vertex moves on to the next file.
  return core::or_fallback(
      [&] {
        Value parsed = json::loads_bytes(files::read_bytes(path));
        if (!parsed.is_map()) return std::string();
        const Map& m = parsed.as_map();
        // Presence decides, not content: a quota_project_id that is there but empty gives "" and
        // project_id is not tried.
        const Value* chosen = m.find("quota_project_id");
        if (!chosen) chosen = m.find("project_id");
        if (!chosen || !chosen->truthy()) return std::string();
        return chosen->is_str() ? chosen->as_str() : text::str_of(*chosen);
      },
      std::string());
}

// Takes the URL, time-out and cancel handle from `post_in` and replaces the headers and body,
// since the token endpoint expects a form and not JSON.
std::string form_token_request(const Post& post_in, const std::string& body, std::vector<std::string>& secrets) {
  Post post = post_in;
  post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  post.body = body;
  try {
    Value reply = plain_json_post(post);
    std::string token = text_field(reply, "access_token");
    if (token.empty()) fail("RefreshError", "No access token in response.");
    // Recorded before it is returned, so the token can already be masked when the caller's next
    // request fails.
    secrets.push_back(token);
    return token;
  } catch (const VendorFailure& f) {
    // The missing-token failure above is thrown inside this same try and passes unchanged. Other
    // kinds become RefreshError with their message but without the status, so an HTTPError for a
    // 400 keeps only its text.
    if (f.error().kind == "RefreshError") throw;
    fail("RefreshError", f.error().message.value_or(""));
  }
}

}  // namespace

VertexSetup prepare_vertex(const Value& config) {
  VertexSetup v;
  v.project = config_text_if_truthy(config, "project");
  v.location = config_text(config, "location", "us-central1");
  std::string creds_path = config_text_if_truthy(config, "credentials_path");
  std::string home = files::home_dir();
  std::string adc_path = files::join({home, ".config", "gcloud", "application_default_credentials.json"});
  std::string sa_path = files::join({home, ".kestrow", "secrets", "gcp-kestrow-sa.json"});
  std::string chosen;
  // Order is priority: the configured path, then gcloud's default file, then the engine's own. A
  // configured path that does not exist is passed over without an error.
  for (const std::string* p : {&creds_path, &adc_path, &sa_path})
    if (!p->empty() && files::exists(*p)) {
      chosen = *p;
      break;
    }
  // Test and set in one step under the environment lock: parallel calls cannot both set.
  if (!chosen.empty()) platform::host().set_environment_if_unset(CREDENTIALS_VARIABLE, chosen);
  if (v.project.empty()) v.project = files::getenv("GOOGLE_CLOUD_PROJECT").value_or("");
  // Runs only while the project is still empty, and goes on past a file that names none. It may
  // therefore take the project from a later file than the one chosen for credentials.
  for (const std::string* p : {&creds_path, &adc_path, &sa_path}) {
    if (!v.project.empty()) break;
    v.project = file_project(*p);
  }
  return v;
}

// Builds header.claims.signature. The time is a parameter in whole seconds, so the clock is read
// by the caller.
std::string service_account_assertion(const Value& key_file, const std::string& audience, long long now) {
  Map header{{"alg", Value("RS256")}, {"typ", Value("JWT")}};
  std::string key_id = text_field(key_file, "private_key_id");
  // The key id tells the server which of the account's public keys to verify with; it is left out
  // when the file has none.
  if (!key_id.empty()) header.set("kid", Value(key_id));
  Value claims(Map{{"iss", Value(text_field(key_file, "client_email"))},
                   {"scope", Value(CLOUD_SCOPE)},
                   {"aud", Value(audience)},
                   {"iat", Value(now)},
                   {"exp", Value(now + ASSERTION_LIFETIME_SECONDS)}});
  json::DumpOptions compact;
  compact.separators = std::make_pair(std::string(","), std::string(":"));
  // The signature covers exactly these bytes, so the same string must be signed and sent;
  // serializing the JSON a second time for sending could break the match.
  std::string signing_input = base64url(json::dumps(Value(std::move(header)), compact)) + "." +
                              base64url(json::dumps(claims, compact));
  return signing_input + "." + base64url(rs256_signature(text_field(key_file, "private_key"), signing_input));
}

std::string vertex_access_token(double timeout_seconds, const std::shared_ptr<platform::http::Cancel>& cancel,
                                std::vector<std::string>& secrets) {
  // The file is found through the environment and not through a VertexSetup, which is why
  // prepare_vertex has to run earlier.
  std::string path = files::getenv(CREDENTIALS_VARIABLE).value_or("");
  if (path.empty() || !files::exists(path))
    fail("DefaultCredentialsError", "Your default credentials were not found.");
  Value key_file;
  try {
    key_file = json::loads_bytes(files::read_bytes(path));
  } catch (const platform::Error& e) {
    if (e.is_fatal()) throw;
    fail("DefaultCredentialsError", "The credentials file is not valid JSON.");
  }
  // Added before any request is made, so that even the first failure can be masked. A field the
  // file lacks adds "", which mask_secrets passes over.
  for (const char* secret : {"private_key", "refresh_token", "client_secret"}) secrets.push_back(text_field(key_file, secret));
  std::string type = text_field(key_file, "type");
  std::string token_uri = text_field(key_file, "token_uri");
  // For a service account this address is both where the request goes and the assertion's
  // audience, so the two cannot differ.
  if (token_uri.empty()) token_uri = DEFAULT_TOKEN_URI;
  Post post;
  post.url = token_uri;
  post.timeout_seconds = timeout_seconds;
  post.cancel = cancel;
  if (type == "service_account") {
    std::string assertion =
        service_account_assertion(key_file, token_uri, static_cast<long long>(platform::clock::now()));
    // Until it expires the assertion can itself be exchanged for a token, so it is masked like the
    // other secrets.
    secrets.push_back(assertion);
    // The grant type needs escaping for its colons. The assertion does not: it holds only
    // base64url characters and dots.
    return form_token_request(
        post, "grant_type=" + form_escape("urn:ietf:params:oauth:grant-type:jwt-bearer") + "&assertion=" + assertion,
        secrets);
  }
  if (type == "authorized_user") {
    // The values from the file are escaped because a "/", "+" or "&" in them would otherwise
    // change how the form is read.
    return form_token_request(post,
                              "grant_type=refresh_token&client_id=" + form_escape(text_field(key_file, "client_id")) +
                                  "&client_secret=" + form_escape(text_field(key_file, "client_secret")) +
                                  "&refresh_token=" + form_escape(text_field(key_file, "refresh_token")),
                              secrets);
  }
  // A file without a "type", or with one that is not a string, ends here too, because text_field
  // gives "" for it.
  fail("DefaultCredentialsError", "The credentials file does not have a valid type.");
}

}  // namespace deliberation::calls
