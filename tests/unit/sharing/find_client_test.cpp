#include "sharing/find_client.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/files.h"
#include "support/socket_tables.h"
#include "support/temp_dir.h"

namespace tolvenar::sharing {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using test_support::ScopedSocketTables;
using test_support::TempDir;

std::string fixture(const std::string& name) {
  return test_support::read_fixture(SHARING_FIXTURES_DIR, name);
}

struct Expected {
  std::string port;
  std::string password;
};

void expect_credentials(const std::optional<ShareCredentials>& found,
                        const std::optional<Expected>& expected, std::string_view input) {
  ASSERT_EQ(found.has_value(), expected.has_value()) << input;
  if (found) {
    EXPECT_EQ(found->port, expected->port) << input;
    EXPECT_EQ(found->password, expected->password) << input;
  }
}

TEST(ShareLockfile, Table) {
  const struct {
    std::string_view text;
    std::optional<Expected> expected;
  } cases[] = {
      {"LeagueClient:1234:51234:secret:https", Expected{"51234", "secret"}},
      {"LeagueClient:1234:51234:secret:https\r\n", Expected{"51234", "secret"}},
      {"\xe3\x80\x80 \tLeagueClient:1234:51234:secret:https\xc2\xa0\n",
       Expected{"51234", "secret"}},
      {"LeagueClient:1234:051234:secret:https", Expected{"051234", "secret"}},
      {"LeagueClient:1234:65535:secret:https", Expected{"65535", "secret"}},
      {"LeagueClient:1234::secret:https", std::nullopt},  // no port
      {"LeagueClient:1234:0:secret:https", std::nullopt},
      {"LeagueClient:1234:99999:secret:https", std::nullopt},
      {"::1:p:", Expected{"1", "p"}},
      {"LeagueClient:1234:51234:pa:ss:https", std::nullopt},  // six fields
      {"LeagueClient:1234:51234:secret", std::nullopt},
      {"LeagueClient:1234:+51234:secret:https", std::nullopt},
      {"LeagueClient:1234: 51234:secret:https", std::nullopt},
      {"LeagueClient:1234:-1:secret:https", std::nullopt},
      {"LeagueClient:1234:\xd9\xa1:secret:https", std::nullopt},  // a non-ASCII digit
      {"LeagueClient:1234:51234::https", std::nullopt},
      {"LeagueClient:1234:51234:s\xff:https", std::nullopt},  // not UTF-8
      {"LeagueClient:1234:51234:secret:https\n\xff", std::nullopt},
      {"", std::nullopt},
      {" \r\n", std::nullopt},
  };
  for (const auto& c : cases) expect_credentials(parse_share_lockfile(c.text), c.expected, c.text);
  expect_credentials(parse_share_lockfile(fixture("lockfile_example.txt")),
                     Expected{"65227", "FAKEfakeFAKEfakeFAKE00"}, "real lockfile");
}

TEST(ScanArgumentValue, Table) {
  const struct {
    std::string_view line;
    std::string_view needle;
    std::optional<std::string> value;
  } cases[] = {
      {"x --app-port=51234 y", "--app-port=", "51234"},
      {"\"--remoting-auth-token=Ab_c-9\" x", "--remoting-auth-token=", "Ab_c-9"},
      {"--remoting-auth-token=\"tok\"", "--remoting-auth-token=", std::nullopt},
      {"x --app-port=", "--app-port=", std::nullopt},
      {"--app-port= 1", "--app-port=", std::nullopt},
      {"x--app-port=1 --app-port=2", "--app-port=", "1"},  // anywhere, the first one
      {"--app-port=12=3", "--app-port=", "12"},
      {"--remoting-auth-token=a+b/c=", "--remoting-auth-token=", "a"},
      {"--app-port=1\xc3\xa9", "--app-port=", "1"},
      {"--app-port=-0x1_F", "--app-port=", "-0x1_F"},
      {"nothing here", "--app-port=", std::nullopt},
      {"", "--app-port=", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan_argument_value(c.line, c.needle), c.value) << c.line;
  }
}

TEST(ShareQueryOutput, Table) {
  const struct {
    std::string_view output;
    std::optional<Expected> expected;
  } cases[] = {
      {"", std::nullopt},
      {"LeagueClientUx.exe --app-port=1 --remoting-auth-token=t", Expected{"1", "t"}},
      // Only the second line holds both: its values, never a mix of lines.
      {"LeagueClientUx.exe --app-port=1111\r\n"
       "LeagueClientUx.exe --remoting-auth-token=two --app-port=2222\r\n",
       Expected{"2222", "two"}},
      {"LeagueClientUx.exe --app-port=1 --remoting-auth-token=\"t\"\n"
       "LeagueClientUx.exe --app-port=2 --remoting-auth-token=u",
       Expected{"2", "u"}},
      {"\"C:/x/LeagueClientUx.exe\" \"--remoting-auth-token=tok\" \"--app-port=007\"",
       Expected{"007", "tok"}},
      // A port value that names no port: the line is no client.
      {"LeagueClientUx.exe --app-port=abc --remoting-auth-token=t\n"
       "LeagueClientUx.exe --app-port=0 --remoting-auth-token=t\n"
       "LeagueClientUx.exe --app-port=65536 --remoting-auth-token=t\n"
       "LeagueClientUx.exe --app-port=2 --remoting-auth-token=u",
       Expected{"2", "u"}},
      {"leagueclientux.exe --app-port=1 --remoting-auth-token=t", std::nullopt},
      {"C:/x/Client.exe --app-port=1 --remoting-auth-token=t\n", std::nullopt},
      {"LeagueClientUx.exe --app-port=1 --remoting-auth-token=t \xff", std::nullopt},
      {"LeagueClientUx.exe --app-port=1 --remoting-auth-token=t\n\xff\n", std::nullopt},
      // NUL bytes are valid UTF-8.
      {"\0\nLeagueClientUx.exe --app-port=1 --remoting-auth-token=t"sv, Expected{"1", "t"}},
  };
  for (const auto& c : cases) {
    expect_credentials(parse_share_query_output(c.output), c.expected, c.output);
  }
  expect_credentials(parse_share_query_output(fixture("leagueclientux_commandline_example.txt")),
                     Expected{"44909", "FAKEfakeFAKEfakeFAKE02"}, "real command line");
}

TEST(ShareLockfilePaths, HomeCandidate) {
  const fs::path drive_c = "C:\\Riot Games\\League of Legends\\lockfile";
  const fs::path drive_d = "D:\\Riot Games\\League of Legends\\lockfile";
  EXPECT_EQ(SHARE_LOCKFILE_PATHS(std::nullopt), (std::vector<fs::path>{drive_c, drive_d}));

  const struct {
    std::string home;
    std::string third;
  } cases[] = {
      {"/home/ana", "/home/ana/Applications/League of Legends.app/Contents/LoL/lockfile"},
      {"/home/ana/", "/home/ana/Applications/League of Legends.app/Contents/LoL/lockfile"},
      {"", "Applications/League of Legends.app/Contents/LoL/lockfile"},
  };
  for (const auto& c : cases) {
    const std::vector<fs::path> paths = SHARE_LOCKFILE_PATHS(c.home);
    ASSERT_EQ(paths.size(), 3u) << c.home;
    EXPECT_EQ(paths[0], drive_c);
    EXPECT_EQ(paths[1], drive_d);
    EXPECT_EQ(paths[2].string(), c.third) << c.home;
  }

  // HOME is read at every call.
  const char* saved = std::getenv("HOME");
  const std::optional<std::string> original =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  g_unsetenv("HOME");
  EXPECT_EQ(SHARE_LOCKFILE_PATHS().size(), 2u);
  g_setenv("HOME", "/srv/u", TRUE);
  ASSERT_EQ(SHARE_LOCKFILE_PATHS().size(), 3u);
  EXPECT_EQ(SHARE_LOCKFILE_PATHS()[2].string(),
            "/srv/u/Applications/League of Legends.app/Contents/LoL/lockfile");
  if (original) {
    g_setenv("HOME", original->c_str(), TRUE);
  } else {
    g_unsetenv("HOME");
  }
}

std::optional<std::string> no_query_expected() {
  ADD_FAILURE() << "the process query ran although a lockfile gave a client";
  return std::nullopt;
}

TEST(FindGameClient, LockfilesThenQuery) {
  TempDir dir;
  const ScopedSocketTables listening({51234, 44909}, test_support::my_uid());
  const fs::path c_drive = dir.write("C/lockfile", "LeagueClient:1:51234:pa:ss:https\n");
  const fs::path d_drive = dir.path() / "D" / "lockfile";  // missing
  const fs::path home = dir.write("home/Applications/League of Legends.app/Contents/LoL/lockfile",
                                  "LeagueClient:1:051234:FAKEfakeFAKEfakeFAKE00:https\r\n");

  // C: has six fields, D: is missing: the HOME candidate wins, its port text kept as is.
  std::optional<GameClient> client = find_game_client({c_drive, d_drive, home}, no_query_expected);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url, "https://127.0.0.1:051234");
  EXPECT_EQ(client->authorization, "Basic cmlvdDpGQUtFZmFrZUZBS0VmYWtlRkFLRTAw");
  EXPECT_FALSE(client->agent.verify_tls);
  EXPECT_TRUE(client->agent.proxy_from_env);
  EXPECT_EQ(client->agent.timeout, std::chrono::milliseconds(15000));

  // No candidate usable: the query's first complete client line.
  dir.write("home/Applications/League of Legends.app/Contents/LoL/lockfile", "a:b:c:d:e");
  int runs = 0;
  client = find_game_client({c_drive, d_drive, home}, [&] {
    ++runs;
    return std::optional<std::string>(fixture("leagueclientux_commandline_example.txt"));
  });
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url, "https://127.0.0.1:44909");
  EXPECT_EQ(client->authorization, "Basic cmlvdDpGQUtFZmFrZUZBS0VmYWtlRkFLRTAy");
  EXPECT_EQ(client->agent.timeout, std::chrono::milliseconds(15000));

  EXPECT_FALSE(find_game_client({c_drive}, [] { return std::optional<std::string>(); }));
  EXPECT_FALSE(find_game_client({c_drive}, [] { return std::optional<std::string>(""); }));
  EXPECT_FALSE(find_game_client({c_drive}, [] {
    return std::optional<std::string>(
        "LeagueClientUx.exe --app-port=1 --remoting-auth-token=t\xff");
  }));
}

// A lockfile whose port field names no port is no client: nothing is built and no request
// can go out with the password, even to a listener of this user on the scheme's own port
// (where an address without a port would lead).
TEST(FindGameClient, AnEmptyOrInvalidPortIsNoClient) {
  TempDir dir;
  const ScopedSocketTables listening({443, 1, 51234, 65535}, test_support::my_uid());
  const fs::path lockfile = dir.path() / "lockfile";
  const struct {
    std::string port;
    std::optional<std::string> base_url;
  } cases[] = {
      {"", std::nullopt},
      {"0", std::nullopt},
      {"65536", std::nullopt},
      {"abc", std::nullopt},
      {" 1", std::nullopt},
      {"+1", std::nullopt},
      {"1", "https://127.0.0.1:1"},
      {"51234", "https://127.0.0.1:51234"},
      {"65535", "https://127.0.0.1:65535"},
  };
  for (const auto& c : cases) {
    dir.write("lockfile", "LeagueClient:1:" + c.port + ":secret:https\n");
    const std::optional<GameClient> client =
        find_game_client({lockfile}, [] { return std::optional<std::string>(); });
    EXPECT_EQ(client.has_value(), c.base_url.has_value()) << '"' << c.port << '"';
    if (client && c.base_url) {
      EXPECT_EQ(client->base_url, *c.base_url);
    }
  }
}

}  // namespace
}  // namespace tolvenar::sharing
