// Google Cloud credentials for the Vertex client form: the project search, the one
// process-wide GOOGLE_APPLICATION_CREDENTIALS, and an OAuth2 access token from the file
// it names (a service-account key, by an RS256-signed JWT, or an authorized-user refresh
// token).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/http/http.h"
#include "platform/value/value.h"

namespace deliberation::calls {

struct VertexSetup {
  std::string project;  // "" when none was found anywhere
  std::string location;
};

// Points GOOGLE_APPLICATION_CREDENTIALS at the first existing of the configured
// credentials file, the gcloud application-default file and the engine's service-account
// file, when it is unset (the first value set in the process wins), and finds the project
// in the config, GOOGLE_CLOUD_PROJECT or those files.
VertexSetup prepare_vertex(const platform::Value& config);

// An access token for the credentials file GOOGLE_APPLICATION_CREDENTIALS names. Throws
// VendorFailure (DefaultCredentialsError, RefreshError, ...). The token and the file's
// secrets are added to `secrets` so that no error text can show them.
std::string vertex_access_token(double timeout_seconds, const std::shared_ptr<platform::http::Cancel>& cancel,
                                std::vector<std::string>& secrets);

// The RS256 JSON Web Token a service account exchanges for an access token.
std::string service_account_assertion(const platform::Value& key_file, const std::string& audience, long long now);

}  // namespace deliberation::calls
