// Redirects: the site's agent follows them to https addresses only, requests that carry a
// secret follow none, and others stay within their own origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "fakes/fake_game_client.h"
#include "fakes/fake_site.h"
#include "fakes/https_server.h"
#include "http_support.h"
#include "net/http.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tolvenar {
namespace {

using fakes::FakeGameClient;
using fakes::FakeSite;
using fakes::HttpsServer;
using fakes::Reply;
using test_support::get;
using test_support::trusting;

// /old redirects with a 302 to the same origin over https and yields the document's JSON. /plain
// points at the same host and port over http and yields none. /loop redirects to itself, so
// following it never reaches an answer.
TEST(Agents, SiteAgentFollowsRedirectsToHttpsOnly) {
  HttpsServer site;
  // Builds a 302 with an empty text body and a Location header naming the target.
  auto moved = [](const std::string& location) {
    Reply reply = Reply::text("", "text/plain", 302);
    reply.headers.emplace_back("Location", location);
    return reply;
  };
  site.on("GET", "/data/app-status.json", Reply::json(R"({"livePatch":"25.1"})"));
  site.on("GET", "/old/app-status.json", moved(site.origin() + "/data/app-status.json"));
  site.on("GET", "/plain",
          moved("http://127.0.0.1:" + std::to_string(site.port()) + "/data/app-status.json"));
  site.on("GET", "/loop", moved(site.origin() + "/loop"));
  // The site agent checks certificates, so it must trust this server's self-signed certificate or
  // no request would succeed.
  const Agent agent = trusting(build_site_agent(), site.cert_file());

  EXPECT_EQ(send_json(agent, get(site.origin() + "/old/app-status.json")),
            (Json{{"livePatch", "25.1"}}));
  EXPECT_FALSE(send(agent, get(site.origin() + "/plain")).has_value()) << "no step down to http";
  EXPECT_FALSE(send(agent, get(site.origin() + "/loop")).has_value());
  // The game services' agent takes a redirect as the answer itself.
  EXPECT_EQ(send(build_local_agent(), get(site.origin() + "/old/app-status.json")), "");
}

// The site and a stranger at another origin, both trusted by the bundle, so whatever is
// redirected to the stranger would arrive there.
class TwoHosts {
 public:
  // The bundle holds both certificates, so a site agent using it completes TLS with either server,
  // and a followed redirect to the stranger would show in its request list. Every "/to" answers
  // the same JSON to GET and POST, both on the raw servers and through the fake site's document
  // and post answer, so any request that gets through would succeed.
  TwoHosts() {
    test_support::write_file(bundle, site.server().cert_pem() + stranger.cert_pem());
    for (HttpsServer* server : {&site.server(), &stranger}) {
      server->on("GET", "/to", Reply::json(R"({"at":"to"})"));
      server->on("POST", "/to", Reply::json(R"({"at":"to"})"));
    }
    site.set_post_answer("/to", R"({"at":"to"})");
    site.set_document("/to", R"({"at":"to"})");
  }
  Agent site_agent() const { return trusting(build_site_agent(), bundle.string()); }
  // Counts the site's recorded requests whose path matches, with the query ignored.
  std::size_t site_requests(const std::string& path) const {
    const auto all = site.requests();
    return std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path() == path; });
  }

  // Members are built in declaration order: dir comes before bundle, whose path is made from
  // dir.path(), and both servers exist before the constructor body writes their certificates.
  test_support::TempDir dir{"tolvenar-http"};
  std::filesystem::path bundle = dir.path() / "both.pem";
  FakeSite site;
  HttpsServer stranger;
};

// Runs 5 statuses × 2 targets × 3 secret kinds × 3 agents = 90 combinations. Each gives no answer,
// exactly one request at /from, and none at /to on either host.
TEST(Redirects, RequestsCarryingASecretFollowNone) {
  TwoHosts hosts;
  struct Kind {
    const char* name;
    // Turns a plain GET into one carrying a secret.
    std::function<Request(Request)> dress;
  };
  const Kind kinds[] = {
      {"client password",
       [](Request r) { return with_authorization(r, basic_authorization("pw")); }},
      {"cookie",
       [](Request r) {
         r.headers.emplace_back("Cookie", "session=s3cret");
         return r;
       }},
      {"token in the body",
       [](Request r) {
         r.method = "POST";
         r.body = R"({"token":"s3cret"})";
         // Only the secret flag marks this request; it carries no authorization or cookie header.
         r.secret = true;
         return r;
       }},
  };
  const Agent agents[] = {hosts.site_agent(), build_local_agent(), build_sharing_agent()};
  for (int status : {301, 302, 303, 307, 308}) {
    for (const std::string& target :
         {hosts.stranger.origin() + "/to", hosts.site.origin() + "/to"}) {
      // Points /from at this status and target, replacing the previous iteration's redirect.
      hosts.site.redirect("/from", status, target);
      for (const auto& kind : kinds) {
        for (const Agent& agent : agents) {
          SCOPED_TRACE(std::to_string(status) + " to " + target + ", " + kind.name);
          // Clearing before each send makes the counts below refer to this one combination.
          hosts.site.server().clear_requests();
          EXPECT_FALSE(send(agent, kind.dress(get(hosts.site.origin() + "/from"))).has_value());
          // One request at /from shows it was sent, so the missing answer is a refusal to follow
          // rather than a failed connection.
          EXPECT_EQ(hosts.site_requests("/from"), 1u);
          EXPECT_EQ(hosts.site_requests("/to"), 0u);
          EXPECT_TRUE(hosts.stranger.requests().empty());
        }
      }
    }
  }
}

// The 307's own body is valid JSON, and its target holds a session, yet the call gives none. The
// single recorded request shows the redirect was neither followed nor taken as the answer.
TEST(Redirects, TheGameClientsRedirectIsNoAnswer) {
  FakeGameClient fake("pw");
  // A redirect whose own body would read as a phase.
  Reply moved = Reply::json(R"("Lobby")", 307);
  moved.headers.emplace_back("Location", fake.base_url() + "/lol-gameflow/v1/session");
  fake.set_reply("/lol-gameflow/v1/gameflow-phase", moved);
  fake.set_json("/lol-gameflow/v1/session", R"({"phase":"InProgress"})");
  EXPECT_FALSE(
      get_client_json(make_game_client(fake.port(), "pw"), "/lol-gameflow/v1/gameflow-phase")
          .has_value());
  ASSERT_EQ(fake.requests().size(), 1u);
}

// A 303, or a 301 on a POST, turns it into a GET without its body, while 307 and 308 keep both.
// Relative targets resolve against the site. The literal address with the site's port counts as
// the same origin, but localhost at that port does not.
TEST(Redirects, OtherRequestsFollowOnlyWithinTheirOrigin) {
  TwoHosts hosts;
  const std::string localhost_origin = "https://localhost:" + std::to_string(hosts.site.port());
  struct Case {
    int status;
    const char* method;
    std::string target;
    bool followed;
    const char* method_there;  // of the request that reaches "/to"
  };
  const Case cases[] = {
      {302, "GET", hosts.site.origin() + "/to", true, "GET"},
      {307, "GET", "/to", true, "GET"},
      {308, "POST", hosts.site.origin() + "/to", true, "POST"},
      {307, "POST", "/to", true, "POST"},
      {303, "POST", "/to", true, "GET"},
      {301, "POST", "/to", true, "GET"},
      {307, "GET", hosts.stranger.origin() + "/to", false, ""},
      {308, "POST", hosts.stranger.origin() + "/to", false, ""},
      {302, "GET", localhost_origin + "/to", false, ""},
      {301, "GET", "https://127.0.0.1:" + std::to_string(hosts.site.port()) + "/to", true, "GET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method + " to " + c.target);
    hosts.site.redirect("/from", c.status, c.target);
    hosts.site.server().clear_requests();
    Request request = get(hosts.site.origin() + "/from");
    request.method = c.method;
    // Only POSTs get a body, so the body recorded at /to shows whether it was carried over.
    if (request.method == "POST") request.body = R"({"n":1})";
    const auto answer = send_json(hosts.site_agent(), request);
    EXPECT_TRUE(hosts.stranger.requests().empty());
    // A refused redirect gives no answer and leaves only the /from request recorded.
    if (!c.followed) {
      EXPECT_FALSE(answer.has_value());
      EXPECT_EQ(hosts.site.requests().size(), 1u);
      continue;
    }
    EXPECT_EQ(answer, (Json{{"at", "to"}}));
    const auto requests = hosts.site.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path(), "/to");
    EXPECT_EQ(requests[1].method, c.method_there);
    // The body arrives only when the method is still POST at /to.
    EXPECT_EQ(requests[1].body, std::string(c.method_there) == "POST" ? R"({"n":1})" : "");
  }
}

}  // namespace
}  // namespace tolvenar
