// Upload and withdrawal against the fake game client and the fake site: the platform and
// token rules, the exact bodies and header, what counts as the site's acceptance, and the
// withdrawal after an opt-out.
#include "sharing/upload.h"

#include <gtest/gtest.h>

#include "main/share_choice.h"
#include "sharing_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tolvenar::sharing::testing {
namespace {

// The two client endpoints a token can come from; TokenSourcesInOrder shows the access-token one
// is tried first.
constexpr const char* ACCESS = "/lol-rso-auth/v1/authorization/access-token";
constexpr const char* SESSION_TOKEN = "/lol-league-session/v1/league-session-token";

// Region names and their platform ids both map to the platform id, including the lowercase ids
// tested here. SG, PH and TH all share sg2. PBE, empty text, unknown names, non-ASCII bytes and
// any surrounding space give no platform, so nothing is trimmed.
TEST(SharePlatform, RegionTable) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"NA", "na1"},   {"NA1", "na1"},   {"EUW", "euw1"}, {"euw1", "euw1"},  {"EUNE", "eun1"},
      {"EUN", "eun1"}, {"EUN1", "eun1"}, {"BR", "br1"},   {"LAN", "la1"},    {"LA1", "la1"},
      {"LAS", "la2"},  {"la2", "la2"},   {"TR", "tr1"},   {"RU", "ru"},      {"ru", "ru"},
      {"ME1", "me1"},  {"KR", "kr"},     {"JP", "jp1"},   {"OCE", "oc1"},    {"OC1", "oc1"},
      {"SG", "sg2"},   {"SG2", "sg2"},   {"PH", "sg2"},   {"TH", "sg2"},     {"TW2", "tw2"},
      {"VN", "vn2"},   {"PBE", {}},      {"PBE1", {}},    {"", {}},          {" EUW", {}},
      {"EUW ", {}},    {"OC", {}},       {"EU", {}},      {"\xC3\xA9UW", {}}};
  for (const auto& [region, platform] : cases)
    EXPECT_EQ(share_platform(region), platform) << region;
}

class PostGamesTest : public SharingTest {};

// post_games adds the platform from the client's region and a freshly requested token to the body.
// It sends the body as indented text with keys in alphabetical order at every level and returns
// the site's parsed answer. The fake site answers {"ok":true} by default.
TEST_F(PostGamesTest, ShareBodyIsExactPrettyTextWithItsHeader) {
  const Json record = {{"id", "7001"}, {"players", Json::array()}, {"queue", 2400}};
  const std::optional<Json> answer =
      post_games(client(), Json{{"action", "share"}, {"games", Json::array({record})}});
  EXPECT_EQ(answer, Json::parse(R"({"ok":true})"));
  const auto posts = site.posts("/api/games");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(posts[0].body,
            "{\n"
            "  \"action\": \"share\",\n"
            "  \"games\": [\n"
            "    {\n"
            "      \"id\": \"7001\",\n"
            "      \"players\": [],\n"
            "      \"queue\": 2400\n"
            "    }\n"
            "  ],\n"
            "  \"platform\": \"euw1\",\n"
            "  \"token\": \"FAKE.sign-in.token\"\n"
            "}");
  // The token is asked of the client with its authorization, afresh for the send.
  for (const auto& request : game.requests())
    EXPECT_EQ(request.header("Authorization"), basic_authorization(PASSWORD));
}

// Caller-supplied "token" and "platform" are overwritten, whatever their type, by the values
// post_games obtains itself.
TEST_F(PostGamesTest, RemoveBodyReplacesAnyPlatformAndTokenGiven) {
  EXPECT_TRUE(post_games(client(), Json{{"action", "remove"}, {"token", "old"}, {"platform", 1}}));
  const auto posts = site.posts("/api/games");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body,
            "{\n  \"action\": \"remove\",\n  \"platform\": \"euw1\",\n"
            "  \"token\": \"FAKE.sign-in.token\"\n}");
}

// When the region gives no platform, post_games returns nullopt before any token request. This
// covers a non-string, a missing key, a bare string and a 404. So the client sees only region
// requests, and the site sees no post at all.
TEST_F(PostGamesTest, RegionWithoutPlatformSendsNothingAndAsksNoToken) {
  for (const char* answer : {R"({"region": "PBE"})", R"({"region": ""})", R"({"region": 1})",
                             R"({"locale": "en_GB"})", R"("EUW")"}) {
    game.set_json("/riotclient/region-locale", answer);
    EXPECT_EQ(post_games(client(), Json{{"action", "remove"}}), std::nullopt) << answer;
  }
  game.set_reply("/riotclient/region-locale", fakes::Reply::error(404));
  EXPECT_EQ(post_games(client(), Json{{"action", "remove"}}), std::nullopt);
  for (const auto& request : game.requests())
    EXPECT_EQ(request.path(), "/riotclient/region-locale");
  EXPECT_TRUE(site.posts("/api/games").empty());
}

// The access-token answer is used only when it is an object with a string "token", even an empty
// one. In every other case, a failed request included, the session-token endpoint is asked, and
// only a bare JSON string there counts. For example, {"accessToken": "abc"} has no "token" field,
// so "league" is sent. An object or a number from the session endpoint means no token and no post.
TEST_F(PostGamesTest, TokenSourcesInOrder) {
  struct Case {
    std::optional<std::string> access;   // none: the request fails
    std::optional<std::string> session;  // none: the request fails
    std::optional<std::string> token;    // none: nothing is sent
  };
  const std::vector<Case> cases = {
      {R"({"token": ""})", R"("league")", ""},
      {R"({"token": "abc"})", R"("league")", "abc"},
      {R"({"accessToken": "abc"})", R"("league")", "league"},
      {R"({"token": 5})", R"("league")", "league"},
      {R"("bare")", R"("league")", "league"},
      {std::nullopt, R"("league")", "league"},
      {R"({})", R"({"token": "league"})", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {R"({})", R"(7)", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.access) {
      game.set_json(ACCESS, *c.access);
    } else {
      game.set_reply(ACCESS, fakes::Reply::error(404));
    }
    if (c.session) {
      game.set_json(SESSION_TOKEN, *c.session);
    } else {
      game.set_reply(SESSION_TOKEN, fakes::Reply::error(404));
    }
    // Posts accumulate across cases, so each case compares against the count taken before it ran.
    const std::size_t before = site.posts("/api/games").size();
    const bool answered = post_games(client(), Json{{"action", "remove"}}).has_value();
    const auto posts = site.posts("/api/games");
    EXPECT_EQ(answered, c.token.has_value()) << c.access.value_or("-");
    if (c.token) {
      ASSERT_EQ(posts.size(), before + 1);
      EXPECT_EQ(Json::parse(posts.back().body).at("token"), *c.token);
    } else {
      EXPECT_EQ(posts.size(), before);
    }
  }
}

// post_games returns the parsed body of any JSON answer, object or array, with a status below 400.
// An empty body, status 400 or 500, a garbage reply, or no listener gives nullopt.
TEST_F(PostGamesTest, OnlyAJsonAnswerBelow400CountsAsAccepted) {
  struct Case {
    std::function<void()> arrange;
    std::optional<Json> answer;
  };
  const std::vector<Case> cases = {
      {[&] { site.set_post_answer("/api/games", "{}"); }, Json::object()},
      {[&] { site.set_post_answer("/api/games", "[1]"); }, Json::array({1})},
      {[&] { site.set_post_answer("/api/games", ""); }, std::nullopt},
      {[&] { site.fail_with_status("/api/games", 500); }, std::nullopt},
      {[&] { site.fail_with_status("/api/games", 400); }, std::nullopt},
      {[&] { site.fail_with_garbage("/api/games"); }, std::nullopt},
  };
  for (const auto& c : cases) {
    // Clears the previous case's failure before the next case is arranged.
    site.clear_failure("/api/games");
    c.arrange();
    EXPECT_EQ(post_games(client(), Json{{"action", "remove"}}), c.answer);
  }
  // Port 1 on loopback with no certificate file: the connection itself fails.
  set_site_config({"https://127.0.0.1:1", ""});  // nobody listens
  EXPECT_EQ(post_games(client(), Json{{"action", "remove"}}), std::nullopt);
}

// The bundle trusts both servers, so a nullopt here cannot come from a certificate rejection. Five
// redirect statuses times two targets give 10 posts, and none of the redirects is followed, not
// even the same-origin one to /ok.
TEST_F(PostGamesTest, TheTokenFollowsNoRedirectOfTheSite) {
  // A stranger the site agent trusts as well: a token sent on would arrive there.
  fakes::HttpsServer stranger;
  stranger.on("POST", "/api/games", fakes::Reply::json(R"({"ok":true})"));
  const test_support::TempDir dir("tolvenar-upload");
  const auto bundle = dir.path() / "both.pem";
  test_support::write_file(bundle, site.server().cert_pem() + stranger.cert_pem());
  set_site_config({site.origin(), bundle.string()});
  // /ok would answer both a POST and a GET with valid JSON, so a followed redirect would have
  // produced an answer.
  site.set_post_answer("/ok", "{}");
  site.set_document("/ok", "{}");
  for (int status : {301, 302, 303, 307, 308}) {
    for (const std::string& target : {stranger.origin() + "/api/games", site.origin() + "/ok"}) {
      site.redirect("/api/games", status, target);
      EXPECT_EQ(post_games(client(), Json{{"action", "remove"}}), std::nullopt)
          << status << " " << target;
    }
  }
  EXPECT_EQ(site.posts("/api/games").size(), 10u);
  for (const auto& request : site.requests()) EXPECT_NE(request.path(), "/ok");
  EXPECT_TRUE(stranger.requests().empty());
}

class WithdrawTest : public SharingTest {};

// An accepted remove empties "sent", leaves both flags as they were, and writes the record to
// disk.
TEST_F(WithdrawTest, AcceptedRemoveEmptiesSentAndKeepsTheFlags) {
  set_state(State{true, false, {11, 12}});
  withdraw_shared_games(app, [&] { return std::optional<GameClient>(client()); });
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0], Json::parse(R"({"action":"remove","platform":"euw1",
                                          "token":"FAKE.sign-in.token"})"));
  EXPECT_EQ(state(), (State{true, false, {}}));
  EXPECT_EQ(read_file(sharing_file()),
            "{\n  \"asked\": true,\n  \"enabled\": false,\n  \"sent\": []\n}");
}

// Three failures in turn. With no client, the game client gets no request. The site answers 503,
// which costs one post. PBE gives no platform, so there is no post. After all three, the state,
// the absent file and the single post show that nothing changed.
TEST_F(WithdrawTest, NoClientOrNoAnswerChangesNothing) {
  set_state(State{true, false, {11, 12}});
  withdraw_shared_games(app, [] { return std::optional<GameClient>(); });
  EXPECT_TRUE(game.requests().empty());
  site.fail_with_status("/api/games", 503);
  withdraw_shared_games(app, [&] { return std::optional<GameClient>(client()); });
  game.set_json("/riotclient/region-locale", R"({"region": "PBE"})");
  site.clear_failure("/api/games");
  withdraw_shared_games(app, [&] { return std::optional<GameClient>(client()); });
  EXPECT_EQ(state(), (State{true, false, {11, 12}}));
  EXPECT_FALSE(std::filesystem::exists(sharing_file()));
  EXPECT_EQ(site.posts("/api/games").size(), 1u);  // only the one the site refused
}

// The real path: the choice switches sharing off, a thread of its own finds the client
// through its lockfile under HOME and withdraws; other switches withdraw nothing.
TEST_F(WithdrawTest, OnlySwitchingFromOnToOffWithdraws) {
  // The lockfile goes under the test program's HOME, so the real client search started by
  // set_share_choice finds this client. Region KR maps to platform "kr".
  fakes::FakeGameClient running(PASSWORD, home_lockfile_folder());
  running.set_json("/riotclient/region-locale", R"({"region": "KR"})");
  running.set_json(ACCESS, R"({"token": "T"})");

  // Switching from off to off records that the user was asked, but the old id 5 is kept.
  set_state(State{false, false, {5}});
  set_share_choice(app, false);  // off to off
  EXPECT_EQ(read_file(sharing_file()),
            "{\n  \"asked\": true,\n  \"enabled\": false,\n  \"sent\": [\n    5\n  ]\n}");
  set_share_choice(app, true);   // off to on
  set_share_choice(app, true);   // on to on
  set_share_choice(app, false);  // on to off: the one withdrawal
  // The withdrawal runs on its own thread, so the test waits, within a bound, for the post and
  // then for the emptied state.
  ASSERT_TRUE(site.server().wait_for_requests(1, test_support::WAIT_BOUND));
  ASSERT_TRUE(test_support::eventually([&] { return state().sent.empty(); }));
  EXPECT_EQ(state(), (State{true, false, {}}));
  EXPECT_EQ(read_file(sharing_file()),
            "{\n  \"asked\": true,\n  \"enabled\": false,\n  \"sent\": []\n}");
  // Four switches produce exactly one remove, from the on-to-off switch.
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0], Json::parse(R"({"action":"remove","platform":"kr","token":"T"})"));
}

}  // namespace
}  // namespace tolvenar::sharing::testing
