// HTTP agents on libcurl, the site's origin, and the game client's connection record.
//
// Three agent settings exist:
//  - site:    certificates verified, proxy from the environment, 30 s overall time-out,
//             up to 10 redirects within the same https origin;
//  - local:   certificates not verified, 2 s overall time-out, never a proxy;
//  - sharing: certificates not verified, 15 s overall time-out, proxy from the environment.
// Requests to loopback addresses never go through a proxy, whatever the agent.
// Each thread keeps its connections per agent setting open between requests and reuses
// them; nothing else of one request carries over to the next.
// A transport error, a time-out, a status of 400 or above, a body longer than
// 10 MiB or, for the JSON calls, a body that is not JSON, is "no answer" (none).
// A request that carries a secret (the sign-in token, a cookie of the site or the game
// client's password) follows no redirect: a 3xx answer to it is no answer either.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/json.h"

namespace tolvenar {

struct Agent {
  bool verify_tls = true;
  std::chrono::milliseconds timeout{30000};
  bool proxy_from_env = true;
  // Trusted certificates (PEM file) for verified agents, used in place of the system's
  // store (tests trust their own site this way); empty means the system's.
  std::string ca_file;
  // Redirects followed, only to https addresses of the request's own origin (scheme, host
  // and port); a redirect elsewhere is no answer. 0: a redirect is the answer itself.
  long max_redirects = 0;
};

Agent build_site_agent();   // a fresh agent with the site settings
Agent build_local_agent();  // a fresh agent with the local settings
Agent build_sharing_agent();

// The least time any request waits for its answer, whatever its agent's time-out: none in
// the program. Tests about something other than the time-outs raise it, so that a fake
// service which a busy machine slows down does not pass for one that never answers.
// Returns the one before.
std::chrono::milliseconds set_least_timeout(std::chrono::milliseconds least);

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // The request carries a secret in its body (the sign-in token). Requests with an
  // "Authorization" or a "Cookie" header count as carrying one whatever this says.
  bool secret = false;
};

// Adds (or replaces) the "Authorization" header.
Request with_authorization(Request request, const std::string& value);

// Sends the request; the body of a successful answer (status below 400), else none.
std::optional<std::string> send(const Agent& agent, const Request& request);
// As `send`, then parses the body as JSON; none when it is not JSON.
std::optional<Json> send_json(const Agent& agent, const Request& request);

// The site's origin ("https://tolvenar.app" unless the build says otherwise), held in one
// place so tests can point the program at a site of their own. `ca_file` is the trust
// anchor site agents use in place of the system's (empty: the system's).
struct SiteConfig {
  std::string origin;
  std::string ca_file;
};
SiteConfig site_config();
void set_site_config(SiteConfig config);
std::string site_origin();
// GET origin + path through a fresh site agent, parsed as JSON.
std::optional<Json> get_site_json(const std::string& path);

// One connection to the game client's local API.
struct GameClient {
  std::string base_url;       // "https://127.0.0.1:" + port
  std::string authorization;  // "Basic " + base64("riot:" + password)
  Agent agent;
};

// Builds the record for a port and a password with the given agent (local by default).
GameClient make_game_client(unsigned port, const std::string& password,
                            Agent agent = build_local_agent());
// "Basic " + standard padded base64 of "riot:" + password.
std::string basic_authorization(const std::string& password);

// GET base_url + path with the client's authorization, parsed as JSON. None, without a
// request, when the port's listener is not this user's alone (`local_service_is_ours`),
// checked afresh before every request.
std::optional<Json> get_client_json(const GameClient& client, const std::string& path);

}  // namespace tolvenar
