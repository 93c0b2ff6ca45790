/*
 * Tests the HTTP layer through local HTTPS test servers, a fake site and a fake game client. Three
 * agents are compared: the site agent, which checks certificates and takes a proxy from the
 * environment; the local agent, which does neither and gives up after about two seconds; and the
 * sharing agent, which also skips certificate checks but does use an environment proxy.
 * Environment proxies are driven by EnvGuard, which sets and restores variables, and watched by
 * ProxyProbe, which records the first line of each connection. Further tests cover loopback
 * recognition, reuse of kept-alive connections per agent and thread, refusal of header values that
 * could split a request, switching the site config, and the game client's authorization.
 */
#include "net/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

#include "fakes/fake_game_client.h"
#include "fakes/fake_site.h"
#include "fakes/https_server.h"
#include "http_support.h"
#include "net/loopback.h"
#include "support/patient_agents.h"

namespace tolvenar {
namespace {

using fakes::FakeGameClient;
using fakes::FakeSite;
using fakes::HttpsServer;
using fakes::Reply;
using test_support::get;
using test_support::trusting;

// Sets environment variables for one test and puts every one back afterwards.
class EnvGuard {
 public:
  // Records each name's current value before changing it, or nullopt if it was unset, so the
  // destructor can restore it. A value in the map sets the variable and nullopt unsets it. The
  // map's keys are unique, so each variable is saved only once.
  explicit EnvGuard(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  // Puts back every saved variable, unsetting the ones that were unset before, so later tests see
  // the environment as it was.
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Points all six proxy variables, in both upper and lower case, at one address. Both spellings of
// the no-proxy list are unset, so an exemption list inherited from the outer environment cannot
// hide whether a proxy was used.
std::map<std::string, std::optional<std::string>> proxies_at(const std::string& proxy) {
  std::map<std::string, std::optional<std::string>> env;
  for (const char* name :
       {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    env[name] = proxy;
  }
  env["NO_PROXY"] = std::nullopt;
  env["no_proxy"] = std::nullopt;
  return env;
}

// A plain TCP listener standing in for a proxy: it notes the first line of whatever
// connects and hangs up.
class ProxyProbe {
 public:
  // The address is zeroed, so port 0 asks the kernel for any free loopback port, and getsockname
  // then reads back the port it chose.
  ProxyProbe() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0) {
      ADD_FAILURE() << "probe cannot listen";
    }
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Each 50 ms poll ends, when nothing connects, with a fresh check of stop_, so the
    // destructor's join does not wait on an idle accept.
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int conn = accept(fd_, nullptr, nullptr);
        if (conn < 0) continue;
        char buffer[512];
        // Makes a single read of up to 512 bytes and keeps the text before the first CRLF, or the
        // whole text if there is none. It then hangs up without answering, so any request sent
        // through this proxy fails.
        const ssize_t n = recv(conn, buffer, sizeof buffer, 0);
        if (n > 0) {
          std::string text(buffer, static_cast<std::size_t>(n));
          std::lock_guard lock(mutex_);
          lines_.push_back(text.substr(0, text.find("\r\n")));
        }
        close(conn);
      }
    });
  }
  // Stops and joins the thread before closing the socket, so the thread never polls a descriptor
  // that has already been closed.
  ~ProxyProbe() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  int fd_ = -1;
  unsigned port_ = 0;
  // stop_ is written by the test thread and read by the listener thread, so it is atomic. mutex_
  // guards lines_, which both threads touch.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

// True cases cover the 127 block written as full, short dotted, single-integer and hex-octet
// addresses, localhost in any case, and IPv6 ::1 and its IPv4-mapped form. False cases cover other
// addresses, names that merely start with or contain loopback text, a loopback address only in the
// query or userinfo, and unparseable or empty input.
TEST(Loopback, RecognisesThisMachineOnly) {
  struct Case {
    const char* url;
    bool loopback;
  };
  const Case cases[] = {
      {"https://127.0.0.1:2999/liveclientdata/allgamedata", true},
      {"https://127.45.6.7/", true},
      {"https://127.1:8443/x", true},
      {"https://2130706433/", true},
      {"https://0x7f.0.0.1/", true},
      {"https://localhost:51234/lol-gameflow/v1/gameflow-phase", true},
      {"https://LOCALHOST/", true},
      {"https://[::1]:51234/", true},
      {"https://[::ffff:127.0.0.1]/", true},
      {"https://128.0.0.1/", false},
      {"https://10.0.0.1/", false},
      {"https://[::2]/", false},
      {"https://tolvenar.app/data/app-status.json", false},
      {"https://127.0.0.1.example.com/", false},
      {"https://localhost.example.com/", false},
      {"https://example.com/?host=127.0.0.1", false},
      {"https://user@127.0.0.1@example.com/", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_url(c.url), c.loopback) << c.url;
}

// Without a ca_file, or when trusting another server's certificate, the site agent refuses the
// self-signed site. Trusting the site's own certificate succeeds, both by address and by the
// localhost name. The local and sharing agents succeed with no trust configured at all.
TEST(Agents, SiteAgentVerifiesCertificatesLocalAndSharingDoNot) {
  FakeSite site;
  site.set_document("/data/app-status.json", R"({"livePatch":"25.1"})");
  HttpsServer stranger;  // another self-signed certificate
  const std::string url = site.origin() + "/data/app-status.json";
  const std::string by_name =
      "https://localhost:" + std::to_string(site.port()) + "/data/app-status.json";

  EXPECT_FALSE(send(build_site_agent(), get(url)).has_value());
  EXPECT_FALSE(send(trusting(build_site_agent(), stranger.cert_file()), get(url)).has_value());
  EXPECT_EQ(send(trusting(build_site_agent(), site.cert_file()), get(url)),
            R"({"livePatch":"25.1"})");
  EXPECT_TRUE(send(trusting(build_site_agent(), site.cert_file()), get(by_name)).has_value());
  EXPECT_TRUE(send(build_local_agent(), get(url)).has_value());
  EXPECT_TRUE(send(build_sharing_agent(), get(url)).has_value());
}

TEST(Agents, LocalAgentGivesUpOnASilentServerAfterAboutTwoSeconds) {
  // A zero least time-out leaves the agent's own limit in force; otherwise the patient default
  // raised by other tests would outlast it.
  const test_support::ScopedLeastTimeout own_time_outs{std::chrono::milliseconds(0)};
  HttpsServer server;
  server.on("GET", "/liveclientdata/allgamedata", Reply::silence());
  const auto start = std::chrono::steady_clock::now();
  const auto answer =
      send_json(build_local_agent(), get(server.origin() + "/liveclientdata/allgamedata"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(answer.has_value());
  // Given up at its own limit, well before the other agents' (15 s and 30 s) would be.
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LE(took, std::chrono::seconds(10));
  // Exactly one recorded request shows that the request was sent once, so the failure comes from
  // waiting and not from a failed connection.
  EXPECT_EQ(server.requests().size(), 1u);  // it did reach the server
}

// Tests of other things raise the least time-out: an answer slower than the agent's own
// limit then still comes through, and only while it is raised.
TEST(Agents, ALeastTimeoutOutlastsTheAgentsOwn) {
  HttpsServer server;
  Reply slow = Reply::json(R"({"phase":"Lobby"})");
  slow.delay = std::chrono::milliseconds(3000);
  server.on("GET", "/slow", slow);
  const std::string url = server.origin() + "/slow";
  {
    // The reply is delayed by 3000 ms, past the local agent's 2000 ms limit. The default least
    // time-out in this inner scope lets it arrive. Once the scope ends and a zero least time-out
    // takes over, the same request gives none.
    const test_support::ScopedLeastTimeout patient;
    EXPECT_EQ(send_json(build_local_agent(), get(url)), Json({{"phase", "Lobby"}}));
  }
  const test_support::ScopedLeastTimeout own_time_outs{std::chrono::milliseconds(0)};
  EXPECT_FALSE(send_json(build_local_agent(), get(url)).has_value());
}

// Only a successful status yields anything. A JSON body gives both the body and the JSON. A
// non-JSON body or an empty 204 gives the body but no JSON. Statuses 404, 500 and 418 give
// neither, even with a JSON body. A 399 passes through with its body, and a path with no scripted
// reply gives none.
TEST(Agents, ErrorStatusAndBodiesThatAreNotJsonAreNoAnswer) {
  HttpsServer server;
  server.on("GET", "/ok", Reply::json(R"({"phase":"Lobby"})"));
  server.on("GET", "/string", Reply::json(R"("InProgress")"));
  server.on("GET", "/garbage", Reply::text("<html>oops</html>", "text/html"));
  server.on("GET", "/empty", Reply::text("", "", 204));
  server.on("GET", "/missing", Reply::error(404));
  server.on("GET", "/broken", Reply::json(R"({"phase":"Lobby"})", 500));
  server.on("GET", "/teapot", Reply::json("{}", 418));
  server.on("GET", "/moved", Reply::json("{}", 399));

  struct Case {
    const char* path;
    std::optional<std::string> body;
    std::optional<Json> json;
  };
  const Case cases[] = {
      {"/ok", R"({"phase":"Lobby"})", Json{{"phase", "Lobby"}}},
      {"/string", R"("InProgress")", Json("InProgress")},
      {"/garbage", "<html>oops</html>", std::nullopt},
      {"/empty", "", std::nullopt},
      {"/missing", std::nullopt, std::nullopt},
      {"/broken", std::nullopt, std::nullopt},
      {"/teapot", std::nullopt, std::nullopt},
      {"/moved", "{}", Json::object()},
      {"/unscripted", std::nullopt, std::nullopt},
  };
  const Agent agent = build_local_agent();
  for (const auto& c : cases) {
    const Request request = get(server.origin() + c.path);
    EXPECT_EQ(send(agent, request), c.body) << c.path;
    EXPECT_EQ(send_json(agent, request), c.json) << c.path;
  }
  // Nothing listening at all.
  const unsigned port = server.port();
  server.stop();
  EXPECT_FALSE(send(agent, get("https://127.0.0.1:" + std::to_string(port) + "/ok")));
}

TEST(Agents, BodiesAreReadUpToTenMebibytes) {
  // The limit is 10 × 1024 × 1024 = 10,485,760 bytes. A body of exactly that size comes back
  // whole, while one byte more gives none.
  constexpr std::size_t kLimit = 10 * 1024 * 1024;
  HttpsServer server;
  // The limit is on the size, not on the time: ten mebibytes through the test server may take
  // longer than the local agent's two seconds on a busy machine or in a sanitizer build.
  Agent agent = build_local_agent();
  agent.timeout = std::chrono::minutes(1);
  // Runs once with a Content-Length header and once without, where the body is read until the
  // connection closes, so both ways of reading are bounded. Each run re-registers both paths with
  // the new flag.
  for (bool omit_length : {false, true}) {
    Reply at_limit = Reply::text(std::string(kLimit, 'a'), "text/plain");
    at_limit.omit_length = omit_length;
    Reply over = Reply::text(std::string(kLimit + 1, 'a'), "text/plain");
    over.omit_length = omit_length;
    server.on("GET", "/at-limit", at_limit);
    server.on("GET", "/over", over);

    const auto fits = send(agent, get(server.origin() + "/at-limit"));
    ASSERT_TRUE(fits.has_value()) << "omit_length " << omit_length;
    EXPECT_EQ(fits->size(), kLimit);
    EXPECT_FALSE(send(agent, get(server.origin() + "/over")).has_value())
        << "omit_length " << omit_length;
  }
}

TEST(Agents, LoopbackRequestsNeverUseTheEnvironmentsProxy) {
  FakeSite site;
  site.set_document("/data/app-status.json", R"({"pbeBuild":"1"})");
  // Every proxy variable points at a local port. Each agent still reaches the loopback site, by
  // address and by the localhost name, so loopback requests go direct.
  EnvGuard env(proxies_at("http://127.0.0.1:9"));
  const std::string paths[] = {
      site.origin() + "/data/app-status.json",
      "https://localhost:" + std::to_string(site.port()) + "/data/app-status.json"};
  for (const auto& url : paths) {
    EXPECT_TRUE(send(trusting(build_site_agent(), site.cert_file()), get(url)).has_value()) << url;
    EXPECT_TRUE(send(build_sharing_agent(), get(url)).has_value()) << url;
    EXPECT_TRUE(send(build_local_agent(), get(url)).has_value()) << url;
  }
}

TEST(Agents, SiteAndSharingTakeTheProxyFromTheEnvironmentLocalNever) {
  ProxyProbe proxy;
  EnvGuard env(proxies_at(proxy.url()));
  // A .invalid name never resolves, so the only trace a request can leave is a connection to the
  // proxy.
  const Request request = get("https://tolvenar.invalid/data/app-status.json");

  EXPECT_FALSE(send(build_site_agent(), request).has_value());
  EXPECT_FALSE(send(build_sharing_agent(), request).has_value());
  // The probe records a line before hanging up, and each send returns only after that hang-up, so
  // both lines are present by the time they are read here.
  const auto after_two = proxy.lines();
  ASSERT_EQ(after_two.size(), 2u);
  // rfind with position 0 returns 0 only when the line starts with the CONNECT prefix.
  EXPECT_EQ(after_two[0].rfind("CONNECT tolvenar.invalid:443 ", 0), 0u) << after_two[0];
  EXPECT_EQ(after_two[1].rfind("CONNECT tolvenar.invalid:443 ", 0), 0u) << after_two[1];

  EXPECT_FALSE(send(build_local_agent(), request).has_value());
  // The count is still two, so the local agent never contacted the proxy.
  EXPECT_EQ(proxy.lines().size(), 2u);
}

// One agent's requests on one thread share one kept-alive connection, and nothing of one
// request (a password or token, a body, a method, the redirect rule) reaches the next.
TEST(Connections, OneAgentOnOneThreadKeepsItsConnection) {
  HttpsServer server;
  server.set_keep_alive(true);
  server.on("GET", "/a", Reply::json(R"({"n":1})"));
  server.on("POST", "/b", Reply::json(R"({"n":2})"));
  Reply moved = Reply::json("{}", 307);
  moved.headers.emplace_back("Location", server.origin() + "/a");
  server.on("GET", "/moved", moved);
  const std::string origin = server.origin();

  const Agent local = build_local_agent();
  // Five requests go out on one thread: an authorized GET, a secret JSON POST, then three plain
  // GETs. With keep-alive on, all of them share one accepted connection.
  EXPECT_TRUE(send(local, with_authorization(get(origin + "/a"), "Basic c2VjcmV0")));
  Request post = get(origin + "/b");
  post.method = "POST";
  post.headers = {{"Content-Type", "application/json"}};
  post.body = R"({"token":"s3cret"})";
  post.secret = true;
  EXPECT_EQ(send(local, post), R"({"n":2})");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(send(local, get(origin + "/a")), R"({"n":1})");
  EXPECT_EQ(server.accepted_connections(), 1u);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  // Indices 2 to 4 are the plain GETs. Each has no Authorization, Content-Type or body, so nothing
  // from the first two requests leaked into them.
  for (std::size_t i = 2; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "GET") << i;
    EXPECT_FALSE(requests[i].header("Authorization")) << i;
    EXPECT_FALSE(requests[i].header("Content-Type")) << i;
    EXPECT_EQ(requests[i].body, "") << i;
  }

  // The site agent: its own connection; a secret's refusal to follow a redirect and a
  // plain request's following it do not carry over in either direction.
  const Agent site = trusting(build_site_agent(), server.cert_file());
  // The site agent checks certificates and so opens a second connection. Its requests are indices
  // 5 to 8: the secret's /moved, which is not followed; the plain /moved followed by /a; and the
  // secret's /moved again, still not followed.
  const Request secret = with_authorization(get(origin + "/moved"), "Basic c2VjcmV0");
  EXPECT_FALSE(send(site, secret).has_value());
  EXPECT_EQ(send(site, get(origin + "/moved")), R"({"n":1})");
  EXPECT_FALSE(send(site, secret).has_value());
  EXPECT_EQ(server.accepted_connections(), 2u);
  const auto site_requests = server.requests();
  ASSERT_EQ(site_requests.size(), 9u);
  EXPECT_EQ(site_requests[5].target, "/moved");  // the secret's, not followed
  EXPECT_TRUE(site_requests[5].header("Authorization"));
  EXPECT_EQ(site_requests[6].target, "/moved");  // the plain request and its redirect
  EXPECT_EQ(site_requests[7].target, "/a");
  EXPECT_EQ(site_requests[8].target, "/moved");  // the secret again, not followed
  for (std::size_t i : {6u, 7u}) EXPECT_FALSE(site_requests[i].header("Authorization")) << i;

  // Another thread has connections of its own.
  std::thread other([&] {
    // Three sends on a new thread add exactly one connection, the third in all.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(send(local, get(origin + "/a")));
  });
  other.join();
  EXPECT_EQ(server.accepted_connections(), 3u);
}

// A connection opened without checking certificates never serves an agent that checks them.
TEST(Connections, AKeptConnectionKeepsItsAgentsCertificateRule) {
  HttpsServer server;
  server.set_keep_alive(true);
  server.on("GET", "/a", Reply::json("{}"));
  HttpsServer stranger;
  const std::string url = server.origin() + "/a";
  // The local agent leaves an unchecked kept-alive connection open. Both site agents that cannot
  // verify this server then fail, so neither reused it. Trusting the server's own certificate
  // succeeds, and the local agent still works afterwards.
  EXPECT_TRUE(send(build_local_agent(), get(url)).has_value());
  EXPECT_FALSE(send(trusting(build_site_agent(), stranger.cert_file()), get(url)).has_value());
  EXPECT_FALSE(send(build_site_agent(), get(url)).has_value());
  EXPECT_TRUE(send(trusting(build_site_agent(), server.cert_file()), get(url)).has_value());
  EXPECT_TRUE(send(build_local_agent(), get(url)).has_value());
}

TEST(Requests, MethodHeadersAndBodyArriveAsSent) {
  FakeSite site;
  Request request;
  request.method = "POST";
  request.url = site.origin() + "/api/history";
  // The lowercase authorization header is replaced by with_authorization, so exactly one header of
  // either spelling arrives, carrying the new value.
  request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                     {"authorization", "Basic old"}};
  request.body = std::string(3000, 'x');  // long enough that an Expect round trip would show
  request = with_authorization(request, "Bearer token-1");

  const auto answer = send_json(build_sharing_agent(), request);
  ASSERT_TRUE(answer.has_value());
  // A true "available" field shows that the fake site accepted the post.
  EXPECT_EQ(bool_field(*answer, "available"), true);

  const auto posts = site.posts("/api/history");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, request.body);
  EXPECT_EQ(posts[0].header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer token-1");
  EXPECT_EQ(std::count_if(posts[0].headers.begin(), posts[0].headers.end(),
                          [](const auto& h) {
                            return h.first == "Authorization" || h.first == "authorization";
                          }),
            1);
  EXPECT_FALSE(posts[0].header("Expect").has_value());
}

TEST(Requests, HeaderValuesThatCouldSplitTheRequestAreRefused) {
  FakeSite site;
  site.set_document("/x", "{}");
  for (const std::string& value :
       {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    Request request = with_authorization(get(site.origin() + "/x"), value);
    EXPECT_FALSE(send(build_local_agent(), request).has_value());
  }
  Request bad_name = get(site.origin() + "/x");
  bad_name.headers = {{"Bad Name", "v"}};
  EXPECT_FALSE(send(build_local_agent(), bad_name).has_value());
  // No request reached the site, so bad values and names are refused before anything is sent.
  EXPECT_TRUE(site.requests().empty());
}

TEST(SiteConfig, OriginComesFromTheBuildAndTestsCanPointElsewhere) {
  const SiteConfig original = site_config();
  EXPECT_EQ(original.origin, BUILT_SITE_ORIGIN);
  EXPECT_EQ(site_origin(), BUILT_SITE_ORIGIN);

  FakeSite site;
  site.set_document("/data/app-status.json", R"({"livePatch":"25.3","pbeBuild":"b"})");
  set_site_config({site.origin(), site.cert_file()});
  EXPECT_EQ(site_origin(), site.origin());
  EXPECT_EQ(build_site_agent().ca_file, site.cert_file());
  const auto status = get_site_json("/data/app-status.json");
  site.fail_with_garbage("/data/team-fit.json");
  const auto garbage = get_site_json("/data/team-fit.json");
  // The original config is restored before any ASSERT can return early, so a failure cannot leave
  // the fake site's origin in place for later tests.
  set_site_config(original);

  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(string_field(*status, "livePatch"), "25.3");
  EXPECT_FALSE(garbage.has_value());
  EXPECT_EQ(build_site_agent().ca_file, original.ca_file);
}

TEST(GameClientRecord, AuthorizationIsBasicRiotPassword) {
  struct Case {
    std::string password;
    std::string value;
  };
  const Case cases[] = {
      {"abc", "Basic cmlvdDphYmM="},
      {"", "Basic cmlvdDo="},
      {"ab", "Basic cmlvdDphYg=="},
      {"pa:ss", "Basic cmlvdDpwYTpzcw=="},
      {"FAKEfakeFAKEfakeFAKE00", "Basic cmlvdDpGQUtFZmFrZUZBS0VmYWtlRkFLRTAw"},
      {"\xc3\xa9", "Basic cmlvdDrDqQ=="},
  };
  // Each password's expected value is fixed in the table, including an empty password, one
  // containing a colon, and non-ASCII bytes. make_game_client must carry the same value that
  // basic_authorization produces.
  for (const auto& c : cases) {
    EXPECT_EQ(basic_authorization(c.password), c.value) << c.password;
    EXPECT_EQ(make_game_client(1, c.password).authorization, c.value);
  }
  const GameClient client = make_game_client(51234, "pw");
  EXPECT_EQ(client.base_url, "https://127.0.0.1:51234");
  EXPECT_FALSE(client.agent.verify_tls);
  EXPECT_FALSE(client.agent.proxy_from_env);
  EXPECT_EQ(client.agent.timeout, std::chrono::milliseconds(2000));
  EXPECT_EQ(make_game_client(0, "pw").base_url, "https://127.0.0.1:0");
  EXPECT_EQ(make_game_client(65535, "pw").base_url, "https://127.0.0.1:65535");
}

TEST(GameClientRecord, GetClientJsonSendsTheClientsAuthorization) {
  FakeGameClient fake("s3cr:et");
  fake.set_json("/lol-gameflow/v1/gameflow-phase", R"("ChampSelect")");
  fake.set_json("/lol-gameflow/v1/session", R"({"phase":"InProgress","gameData":{"gameId":7}})");
  fake.set_reply("/lol-champ-select/v1/session", Reply::text("not json", "text/plain"));
  fake.set_reply("/lol-gameflow/v1/session-404",
                 Reply::json(R"({"errorCode":"RPC_ERROR","httpStatus":404})", 404));

  // The password contains a colon, which checks that it is passed whole. A JSON string and a
  // nested session are read; a text body and a 404 give none. All four requests are GETs with the
  // client's authorization.
  const GameClient client = make_game_client(fake.port(), "s3cr:et");
  EXPECT_EQ(get_client_json(client, "/lol-gameflow/v1/gameflow-phase"), Json("ChampSelect"));
  const auto session = get_client_json(client, "/lol-gameflow/v1/session");
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(int_field(*field(*session, "gameData"), "gameId"), 7);
  EXPECT_FALSE(get_client_json(client, "/lol-champ-select/v1/session").has_value());
  EXPECT_FALSE(get_client_json(client, "/lol-gameflow/v1/session-404").has_value());

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("Authorization"), basic_authorization("s3cr:et"));
  }

  // A prefix of the password, a different case, or an empty password are each refused, and so is a
  // request with no authorization at all.
  for (const char* wrong : {"s3cr", "S3CR:ET", ""}) {
    EXPECT_FALSE(
        get_client_json(make_game_client(fake.port(), wrong), "/lol-gameflow/v1/gameflow-phase")
            .has_value())
        << wrong;
  }
  Request unauthorised = get(fake.base_url() + "/lol-gameflow/v1/gameflow-phase");
  EXPECT_FALSE(send_json(build_local_agent(), unauthorised).has_value());
}

}  // namespace
}  // namespace tolvenar
