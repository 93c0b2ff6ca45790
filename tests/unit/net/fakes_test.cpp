// The fake services other tests stand on: what they answer, record and write.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "fakes/fake_game_client.h"
#include "fakes/fake_live_client.h"
#include "fakes/fake_site.h"
#include "net/http.h"
#include "support/files.h"
#include "support/patient_agents.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvenar {
namespace {

using fakes::FakeGameClient;
using fakes::FakeLiveClient;
using fakes::FakeSite;
using fakes::HttpsServer;
using fakes::Reply;

Request get(const std::string& url, Headers headers = {}) {
  Request request;
  request.url = url;
  request.headers = std::move(headers);
  return request;
}

using test_support::TempDir;

struct RawAnswer {
  long status = 0;
  std::string head;
};

// One exchange through libcurl itself, keeping the answer's status line and headers.
RawAnswer raw_exchange(const std::string& method, const std::string& url,
                       const std::vector<std::string>& headers) {
  RawAnswer answer;
  CURL* easy = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(
      easy, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &answer.head);
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION,
      +[](char*, size_t size, size_t count, void*) { return size * count; });
  if (curl_easy_perform(easy) == CURLE_OK) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(easy);
  return answer;
}

int connect_raw(unsigned port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

TEST(FakeServer, ScriptedTargetsWithAndWithoutQuery) {
  HttpsServer server;
  server.on("GET", "/m", Reply::json("1"));
  server.on("GET", "/m?begIndex=0&endIndex=20", Reply::json("2"));
  server.on("POST", "/m", Reply::json("3"));
  const Agent agent = build_local_agent();
  EXPECT_EQ(send(agent, get(server.origin() + "/m")), "1");
  EXPECT_EQ(send(agent, get(server.origin() + "/m?x=1")), "1");
  EXPECT_EQ(send(agent, get(server.origin() + "/m?begIndex=0&endIndex=20")), "2");
  Request post = get(server.origin() + "/m");
  post.method = "POST";
  EXPECT_EQ(send(agent, post), "3");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].target, "/m?begIndex=0&endIndex=20");
  EXPECT_EQ(requests[2].path(), "/m");
}

TEST(FakeServer, StopsPromptlyWhateverTheClientsDo) {
  // Neither client gives up within the bound: a server that waited for one would stop later.
  using test_support::WAIT_BOUND;
  std::chrono::steady_clock::time_point stopping;
  int idle = -1;
  std::thread waiting;
  {
    HttpsServer server;
    server.on("GET", "/never", Reply::silence());
    idle = connect_raw(server.port());  // connected, never says a word
    auto agent = build_local_agent();
    agent.timeout = 2 * WAIT_BOUND;
    waiting = std::thread([&server, agent] { send(agent, get(server.origin() + "/never")); });
    ASSERT_TRUE(server.wait_for_requests(1, WAIT_BOUND));
    stopping = std::chrono::steady_clock::now();
  }  // destructor: must not wait for either client
  const auto stopped = std::chrono::steady_clock::now() - stopping;
  waiting.join();
  close(idle);
  EXPECT_LT(stopped, WAIT_BOUND);
}

TEST(FakeSiteTest, DocumentsFailuresPostsAndCors) {
  FakeSite site;
  const TempDir folder("tolvenar-net-site");
  folder.write("data/overlay.json", R"({"patch":"25.1","champions":[]})");
  site.serve_folder(folder.path());
  site.set_document("/data/app-status.json", R"({"livePatch":"25.1"})");
  // A generous time-out for the answers, whatever the load of the machine; only the request
  // that meets silence goes through an agent that gives up after 300 ms.
  const test_support::ScopedLeastTimeout own_time_outs{std::chrono::milliseconds(0)};
  Agent agent = build_local_agent();
  agent.timeout = std::chrono::seconds(60);
  Agent impatient = agent;
  impatient.timeout = std::chrono::milliseconds(300);
  const std::string base = site.origin();

  EXPECT_EQ(send_json(agent, get(base + "/data/overlay.json?v=2")),
            Json({{"patch", "25.1"}, {"champions", Json::array()}}));
  EXPECT_FALSE(send(agent, get(base + "/data/nothing.json")).has_value());

  site.fail_with_status("/data/app-status.json", 503);
  EXPECT_FALSE(send(agent, get(base + "/data/app-status.json")).has_value());
  site.fail_with_garbage("/data/app-status.json");
  EXPECT_TRUE(send(agent, get(base + "/data/app-status.json")).has_value());
  EXPECT_FALSE(send_json(agent, get(base + "/data/app-status.json")).has_value());
  site.fail_with_silence("/data/app-status.json");
  EXPECT_FALSE(send(impatient, get(base + "/data/app-status.json")).has_value());
  site.clear_failure("/data/app-status.json");
  EXPECT_EQ(send(agent, get(base + "/data/app-status.json")), R"({"livePatch":"25.1"})");

  Request share = get(base + "/api/games");
  share.method = "POST";
  share.body = R"({"action":"remove"})";
  EXPECT_EQ(send_json(agent, share), Json({{"ok", true}}));
  site.set_post_answer("/api/history", R"({"available":false})");
  Request history = get(base + "/api/history");
  history.method = "POST";
  EXPECT_EQ(send_json(agent, history), Json({{"available", false}}));
  ASSERT_EQ(site.posts("/api/games").size(), 1u);
  EXPECT_EQ(site.posts("/api/games")[0].body, R"({"action":"remove"})");
}

TEST(FakeSiteTest, CorsAnswersEchoTheOrigin) {
  FakeSite site;
  site.set_document("/data/team-fit.json", "{}");
  const auto preflight =
      raw_exchange("OPTIONS", site.origin() + "/api/history",
                   {"Origin: tolvenar://localhost", "Access-Control-Request-Method: POST",
                    "Access-Control-Request-Headers: content-type"});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_NE(preflight.head.find("Access-Control-Allow-Origin: tolvenar://localhost\r\n"),
            std::string::npos);
  EXPECT_NE(preflight.head.find("Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"),
            std::string::npos);
  EXPECT_NE(preflight.head.find("Access-Control-Allow-Headers: content-type\r\n"),
            std::string::npos);

  const auto fetch =
      raw_exchange("GET", site.origin() + "/data/team-fit.json", {"Origin: https://example.test"});
  EXPECT_EQ(fetch.status, 200);
  EXPECT_NE(fetch.head.find("Access-Control-Allow-Origin: https://example.test\r\n"),
            std::string::npos);
  const auto missing =
      raw_exchange("GET", site.origin() + "/data/none.json", {"Origin: https://example.test"});
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.head.find("Access-Control-Allow-Origin: https://example.test\r\n"),
            std::string::npos);
  const auto plain = raw_exchange("GET", site.origin() + "/data/team-fit.json", {});
  EXPECT_EQ(plain.head.find("Access-Control-Allow-Origin"), std::string::npos);
}

TEST(FakeGameClientTest, LockfileAuthAndCommandLine) {
  const TempDir folder("tolvenar-net-client");
  std::filesystem::path lockfile;
  {
    FakeGameClient client("pass:word", folder.path());
    lockfile = folder / "lockfile";
    ASSERT_TRUE(std::filesystem::exists(lockfile));
    const std::string text = test_support::read_file(lockfile);
    EXPECT_EQ(text, "LeagueClient:" + std::to_string(::getpid()) + ":" +
                        std::to_string(client.port()) + ":pass:word:https");
    EXPECT_EQ(text, client.lockfile_text());
    const std::string line = client.command_line();
    EXPECT_NE(line.find("\"--app-port=" + std::to_string(client.port()) + "\""), std::string::npos);
    EXPECT_NE(line.find("\"--remoting-auth-token=pass:word\""), std::string::npos);

    client.set_json("/riotclient/region-locale", R"({"region":"EUW"})");
    const std::string url = client.base_url() + "/riotclient/region-locale";
    EXPECT_FALSE(send(build_local_agent(), get(url)).has_value());  // no credentials: 401
    EXPECT_FALSE(send(build_local_agent(), get(url, {{"Authorization", "Basic cmlvdDp4"}})));
    EXPECT_EQ(
        send_json(build_local_agent(), get(url, {{"Authorization", "basic cmlvdDpwYXNzOndvcmQ="}})),
        Json({{"region", "EUW"}}));
    EXPECT_EQ(client.requests().size(), 3u);
  }
  EXPECT_FALSE(std::filesystem::exists(lockfile));  // gone with the client
}

TEST(FakeLiveClientTest, DocumentsLiveUnderLiveClientData) {
  FakeLiveClient live(0);
  EXPECT_NE(live.port(), 0u);
  EXPECT_EQ(live.base_url(),
            "https://127.0.0.1:" + std::to_string(live.port()) + "/liveclientdata");
  live.set_json("/activeplayername", R"("FakePlayer#NA1")");
  live.set_json("/liveclientdata/gamestats", R"({"gameMode":"KIWI","gameTime":12.5})");
  live.set_reply("/playerlist", Reply::error(404));
  const Agent agent = build_local_agent();
  EXPECT_EQ(send_json(agent, get(live.base_url() + "/activeplayername")), Json("FakePlayer#NA1"));
  EXPECT_EQ(send_json(agent, get(live.base_url() + "/gamestats")),
            Json({{"gameMode", "KIWI"}, {"gameTime", 12.5}}));
  EXPECT_FALSE(send_json(agent, get(live.base_url() + "/playerlist")).has_value());
  EXPECT_FALSE(send_json(agent, get(live.base_url() + "/eventdata")).has_value());
}

}  // namespace
}  // namespace tolvenar
