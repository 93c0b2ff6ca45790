#include "app/discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fifo.h"
#include "support/files.h"
#include "support/socket_tables.h"
#include "support/temp_dir.h"

namespace tolvenar::companion {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using test_support::ScopedSocketTables;
using test_support::TempDir;

std::string fixture(const std::string& name) {
  return test_support::read_fixture(APP_FIXTURES_DIR, name);
}

// ---- port rule -------------------------------------------------------------------------

TEST(PortRule, Table) {
  const struct {
    std::string_view text;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"51234", 51234},
      {"0", 0},
      {"65535", 65535},
      {"+2999", 2999},
      {"+02999", 2999},
      {"0000000000080", 80},
      {"65536", std::nullopt},
      {"70000", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12a", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // Arabic-Indic 1
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << '"' << c.text << '"';
}

// ---- lockfile ---------------------------------------------------------------------------

TEST(Lockfile, Table) {
  const struct {
    std::string_view text;
    std::optional<std::uint16_t> port;
    std::string password;
  } cases[] = {
      {"LeagueClient:1234:51234:secret:https", 51234, "secret"},
      {"LeagueClient:1234:51234:pa:ss:word:https", 51234, "pa:ss:word"},
      {"LeagueClient:1234:51234::https", 51234, ""},
      {"LeagueClient:1234:51234:secret:https\r\n", 51234, "secret"},
      {"LeagueClient:1234:+51234:secret:https", 51234, "secret"},
      {"LeagueClient:1234:51234:secret:", 51234, "secret"},
      {"::1:p:", 1, "p"},
      {"LeagueClient:1234:51234:s\xc3\xa9"
       "cret:https",
       51234,
       "s\xc3\xa9"
       "cret"},
      {"LeagueClient:1234:51234:sec\0ret:https"sv, 51234, std::string("sec\0ret", 7)},
      {"LeagueClient:1234:51234:secret", std::nullopt, ""},
      {"LeagueClient:1234::secret:https", std::nullopt, ""},
      {"LeagueClient:1234:70000:secret:https", std::nullopt, ""},
      {"LeagueClient:1234:-51234:secret:https", std::nullopt, ""},
      {"LeagueClient:1234: 51234:secret:https", std::nullopt, ""},
      {"LeagueClient:1234:51234:s\xff"
       "cret:https",
       std::nullopt, ""},                                                 // not UTF-8
      {"LeagueClient:1234:51234:s\xed\xa0\x80:https", std::nullopt, ""},  // a surrogate
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const std::optional<ClientCredentials> found = parse_lockfile(c.text);
    ASSERT_EQ(found.has_value(), c.port.has_value()) << c.text;
    if (found) {
      EXPECT_EQ(found->port, *c.port) << c.text;
      EXPECT_EQ(found->password, c.password) << c.text;
    }
  }
}

TEST(Lockfile, RealLockfile) {
  const std::optional<ClientCredentials> found = parse_lockfile(fixture("lockfile_example.txt"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->port, 65227);
  EXPECT_EQ(found->password, "FAKEfakeFAKEfakeFAKE00");
}

// ---- white space and command-line arguments -------------------------------------------

TEST(WhiteSpace, UnicodeProperty) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A,
                     0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_white_space(c)) << std::hex << uint32_t(c);
  }
  // Zero-width space, joiners, BOM, next-to-range neighbours and the like are not.
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x180E, 0x200B, 0x200D, 0x2027,
                     0x202A, 0x2060, 0xFEFF, 0x3001}) {
    EXPECT_FALSE(is_white_space(c)) << std::hex << uint32_t(c);
  }
}

TEST(FindArgumentValue, Table) {
  const struct {
    std::string_view text;
    std::string_view prefix;
    std::optional<std::string> value;
  } cases[] = {
      {"x --app-port=51234 y", "--app-port=", "51234"},
      {"x \"--app-port=51234\" y", "--app-port=", "51234"},
      {"\"\"\"--app-port=51234\"\"", "--app-port=", "51234"},
      {"--app-port=\"51234\"", "--app-port=", "\"51234"},  // only the token's ends
      {"a --app-port= b", "--app-port=", ""},
      {"a \"--app-port=\" b", "--app-port=", ""},
      {"--app-port=1 --app-port=2", "--app-port=", "1"},
      {"x--app-port=1 --app-port=2", "--app-port=", "2"},  // only at a token's start
      {"--riotclient-app-port=1 --app-port=2", "--app-port=", "2"},
      {"a\t--app-port=1", "--app-port=", "1"},
      {"a\xe3\x80\x80--app-port=1\xe3\x80\x80z", "--app-port=", "1"},  // U+3000
      {"a\xc2\xa0--app-port=1\xc2\x85z", "--app-port=", "1"},          // U+00A0, U+0085
      {"a\xe2\x80\x8b--app-port=1", "--app-port=", std::nullopt},      // U+200B is no space
      {"--app-port=1\xe2\x80\x8bz", "--app-port=", "1\xe2\x80\x8bz"},
      {"a \xff--app-port=1", "--app-port=", std::nullopt},
      {"\xff --app-port=1\xff", "--app-port=", "1\xff"},
      {"--app-port=1\xc2", "--app-port=", "1\xc2"},  // a cut-off sequence at the end
      {"--remoting-auth-token=a=b+c/d", "--remoting-auth-token=", "a=b+c/d"},
      {"", "--app-port=", std::nullopt},
      {"   \n\r\n ", "--app-port=", std::nullopt},
      {"--app-port", "--app-port=", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_argument_value(c.text, c.prefix), c.value) << c.text;
  }
}

TEST(QueryOutput, Table) {
  const struct {
    std::string_view output;
    std::optional<std::uint16_t> port;
    std::string password;
  } cases[] = {
      {"", std::nullopt, ""},
      {"\r\n", std::nullopt, ""},
      {"LeagueClientUx.exe --app-port=51234 --remoting-auth-token=tok", 51234, "tok"},
      {"LeagueClientUx.exe \"--app-port=51234\" \"--remoting-auth-token=tok\"\r\n", 51234, "tok"},
      {"x --app-port= --remoting-auth-token=tok", std::nullopt, ""},
      {"x --app-port=70000 --remoting-auth-token=tok", std::nullopt, ""},
      {"x --app-port=51234", std::nullopt, ""},
      {"x --app-port=51234 --remoting-auth-token=", 51234, ""},
      // Each value comes from the first line that holds it.
      {"a --app-port=1111\r\nb --remoting-auth-token=one --app-port=2222 "
       "--remoting-auth-token=two\r\n",
       1111, "one"},
      // Invalid bytes become U+FFFD and do not hide the arguments.
      {"\xff\xfe --app-port=51234 --remoting-auth-token=t\xff", 51234, "t\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    const std::optional<ClientCredentials> found = parse_query_output(c.output);
    ASSERT_EQ(found.has_value(), c.port.has_value()) << c.output;
    if (found) {
      EXPECT_EQ(found->port, *c.port) << c.output;
      EXPECT_EQ(found->password, c.password) << c.output;
    }
  }
}

TEST(QueryOutput, RealCommandLine) {
  const std::optional<ClientCredentials> found =
      parse_query_output(fixture("leagueclientux_commandline_example.txt"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->port, 44909);                         // not the --riotclient-app-port
  EXPECT_EQ(found->password, "FAKEfakeFAKEfakeFAKE02");  // not the --riotclient-auth-token
}

TEST(Utf8, ValidityAndLossyDecoding) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8(std::string_view("a\0b\xc3\xa9", 5)));
  EXPECT_TRUE(is_valid_utf8("\xf4\x8f\xbf\xbf"));   // U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong "/"
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8(std::string_view("a\0\xff", 3)));
  EXPECT_EQ(decode_utf8_lossy(std::string_view("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(decode_utf8_lossy("a\xff"
                              "b"),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(decode_utf8_lossy("\xc3\xa9"), "\xc3\xa9");
}

// ---- the search -------------------------------------------------------------------------

// A process query that must not run.
std::optional<std::string> no_query_expected() {
  ADD_FAILURE() << "the process query ran although a lockfile gave a client";
  return std::nullopt;
}

TEST(Discover, FirstUsableLockfileWins) {
  TempDir dir;
  const ScopedSocketTables listening({65227, 2999}, test_support::my_uid());
  const fs::path c_drive = dir.path() / "C" / "lockfile";
  const fs::path d_drive = dir.write("D/lockfile", fixture("lockfile_example.txt"));

  // C: missing: D: is used, the query never runs.
  std::optional<GameClient> client = discover_game_client({c_drive, d_drive}, no_query_expected);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url, "https://127.0.0.1:65227");
  EXPECT_EQ(client->authorization, "Basic cmlvdDpGQUtFZmFrZUZBS0VmYWtlRkFLRTAw");
  EXPECT_FALSE(client->agent.verify_tls);
  EXPECT_FALSE(client->agent.proxy_from_env);
  EXPECT_EQ(client->agent.timeout, std::chrono::milliseconds(2000));

  // C: unusable (bad port, a folder, too few fields): still D:.
  for (std::string_view bad : {"LeagueClient:1:70000:x:https", "LeagueClient:1:2:x"}) {
    dir.write("C/lockfile", bad);
    client = discover_game_client({c_drive, d_drive}, no_query_expected);
    ASSERT_TRUE(client) << bad;
    EXPECT_EQ(client->base_url, "https://127.0.0.1:65227") << bad;
  }
  client = discover_game_client({dir.path(), d_drive}, no_query_expected);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url, "https://127.0.0.1:65227");

  // C: usable: it wins; the port is written without its sign and leading zeros.
  dir.write("C/lockfile", "LeagueClient:1:+02999:pa:ss:word:https\n");
  client = discover_game_client({c_drive, d_drive}, no_query_expected);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url, "https://127.0.0.1:2999");
  EXPECT_EQ(client->authorization, "Basic cmlvdDpwYTpzczp3b3Jk");
}

TEST(Discover, FallsBackToTheProcessQuery) {
  TempDir dir;
  const ScopedSocketTables listening({44909, 7}, test_support::my_uid());
  const std::vector<fs::path> none_usable = {dir.path() / "missing", dir.write("bad", "a:b:c:d:e")};
  int runs = 0;
  std::optional<GameClient> client = discover_game_client(none_usable, [&] {
    ++runs;
    return std::optional<std::string>(fixture("leagueclientux_commandline_example.txt"));
  });
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url, "https://127.0.0.1:44909");
  EXPECT_EQ(client->authorization, "Basic cmlvdDpGQUtFZmFrZUZBS0VmYWtlRkFLRTAy");

  client = discover_game_client(none_usable, [] { return std::optional<std::string>(); });
  EXPECT_FALSE(client) << "a query that cannot run gives none";
  client = discover_game_client(none_usable, [] { return std::optional<std::string>(""); });
  EXPECT_FALSE(client) << "no client process gives none";
  client = discover_game_client(none_usable, [] {
    return std::optional<std::string>("LeagueClientUx.exe --remoting-auth-token= --app-port=7");
  });
  ASSERT_TRUE(client) << "an empty password still gives a client";
  EXPECT_EQ(client->authorization, "Basic cmlvdDo=");
}

// Only a lockfile of this user that nobody else may change is read: another user's, one its
// group or others may write, a FIFO (read without waiting for a writer), a folder and a
// file longer than the bound (read at every search) are passed over for the next candidate.
TEST(Discover, OnlyThisUsersLockfilesAreRead) {
  TempDir dir;
  const ScopedSocketTables listening({2999, 65227}, test_support::my_uid());
  const fs::path c_drive = dir.path() / "C" / "lockfile";
  const fs::path d_drive = dir.write("D/lockfile", "LeagueClient:1:65227:d-pass:https");
  // The C: lockfile with its last field padded to `size` bytes.
  const auto pad_to = [&](std::size_t size) {
    const std::string text = test_support::read_file(c_drive);
    dir.write("C/lockfile", text + std::string(size - text.size(), ' '));
  };
  const struct {
    const char* what;
    std::function<void()> spoil;  // turns the fresh C: lockfile into the case's
    bool read;
  } cases[] = {
      {"this user's, 0644", [] {}, true},
      {"this user's, 0600", [&] { fs::permissions(c_drive, fs::perms(0600)); }, true},
      {"writable by its group", [&] { fs::permissions(c_drive, fs::perms(0664)); }, false},
      {"writable by others", [&] { fs::permissions(c_drive, fs::perms(0646)); }, false},
      {"another user's",
       [&] {
         if (geteuid() == 0) {
           ASSERT_EQ(chown(c_drive.c_str(), 65534, 65534), 0);
         } else {
           fs::remove(c_drive);
           fs::create_symlink("/etc/passwd", c_drive);  // root's, readable by all
         }
       },
       false},
      {"a FIFO",
       [&] {
         fs::remove(c_drive);
         test_support::make_fifo(c_drive);
       },
       false},
      {"a folder",
       [&] {
         fs::remove(c_drive);
         fs::create_directories(c_drive);
       },
       false},
      {"exactly the bound long", [&] { pad_to(LOCKFILE_LIMIT); }, true},
      {"one byte longer", [&] { pad_to(LOCKFILE_LIMIT + 1); }, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(c_drive);
    dir.write("C/lockfile", "LeagueClient:1:2999:c-pass:https");
    fs::permissions(c_drive, fs::perms(0644));
    c.spoil();
    const auto text = test_support::returns_within([&] { return read_lockfile(c_drive); }, c_drive);
    ASSERT_TRUE(text) << c.what << ": the read hung";
    EXPECT_EQ(text->has_value(), c.read) << c.what;
    const auto client = discover_game_client({c_drive, d_drive}, no_query_expected);
    ASSERT_TRUE(client) << c.what;
    EXPECT_EQ(client->base_url, c.read ? "https://127.0.0.1:2999" : "https://127.0.0.1:65227")
        << c.what;
  }
}

// A port that another user listens on, or that nobody listens on, is no client: the next
// lockfile or the process query is tried, and none comes back when nothing is left.
TEST(Discover, AListenerOfAnotherUserIsNoClient) {
  using test_support::listening;
  using test_support::my_uid;
  using test_support::OTHER_UID;
  TempDir dir;
  const fs::path c_drive = dir.write("C/lockfile", "LeagueClient:1:2999:c-pass:https");
  const fs::path d_drive = dir.write("D/lockfile", "LeagueClient:1:65227:d-pass:https");
  const std::string query_output = "LeagueClientUx.exe --app-port=44909 --remoting-auth-token=q";
  const struct {
    const char* what;
    std::string table;
    std::optional<std::string> base_url;
    int queries;  // runs of the process query
  } cases[] = {
      {"both this user's", listening({2999, 65227, 44909}, my_uid()), "https://127.0.0.1:2999", 0},
      {"C:'s port another user's",
       listening({2999}, OTHER_UID) + test_support::tcp_row(65227, my_uid()),
       "https://127.0.0.1:65227", 0},
      {"both lockfiles' ports another user's, the query's this user's",
       listening({2999, 65227}, OTHER_UID) + test_support::tcp_row(44909, my_uid()),
       "https://127.0.0.1:44909", 1},
      {"every port another user's", listening({2999, 65227, 44909}, OTHER_UID), std::nullopt, 1},
      {"nobody listens", listening({}, my_uid()), std::nullopt, 1},
  };
  for (const auto& c : cases) {
    const ScopedSocketTables tables(SocketTables{c.table, "", my_uid()});
    int runs = 0;
    const auto client = discover_game_client({c_drive, d_drive}, [&] {
      ++runs;
      return std::optional<std::string>(query_output);
    });
    EXPECT_EQ(client.has_value(), c.base_url.has_value()) << c.what;
    if (client && c.base_url) {
      EXPECT_EQ(client->base_url, *c.base_url) << c.what;
    }
    EXPECT_EQ(runs, c.queries) << c.what;
  }
}

TEST(Discover, DefaultLockfilePaths) {
  ASSERT_EQ(LOCKFILE_PATHS.size(), 2u);
  EXPECT_EQ(LOCKFILE_PATHS[0].string(), "C:\\Riot Games\\League of Legends\\lockfile");
  EXPECT_EQ(LOCKFILE_PATHS[1].string(), "D:\\Riot Games\\League of Legends\\lockfile");
}

// On this system the drive paths name no file: a file of that name planted in the working
// folder is not taken for the client's lockfile.
TEST(Discover, DrivePathsAreNotFilesOfTheWorkingFolder) {
  TempDir dir("tolvenar-cwd");
  dir.write(LOCKFILE_PATHS[0].string(), "LeagueClient:1:51234:planted:https");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const auto client =
      discover_game_client(LOCKFILE_PATHS, [] { return std::optional<std::string>(); });
  const auto text = read_lockfile(LOCKFILE_PATHS[0]);
  fs::current_path(before);
  EXPECT_FALSE(client);
  EXPECT_FALSE(text);
  EXPECT_TRUE(read_lockfile(dir.path() / LOCKFILE_PATHS[0]).has_value()) << "an ordinary path";
}

// ---- the /proc scan -----------------------------------------------------------------------

// The arguments of the real command line (every argument stands in double quotes there).
std::vector<std::string> real_arguments() {
  std::string line = fixture("leagueclientux_commandline_example.txt");
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::vector<std::string> args;
  std::size_t at = 0;
  while ((at = line.find('"', at)) != std::string::npos) {
    const std::size_t end = line.find('"', at + 1);
    args.push_back(line.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return args;
}

std::string cmdline_bytes(const std::vector<std::string>& args) {
  std::string bytes;
  for (const std::string& arg : args) bytes += arg + '\0';
  return bytes;
}

TEST(ProcScan, PrintsTheClientCommandLinesLikeWindows) {
  TempDir proc;
  std::vector<std::string> args = real_arguments();
  ASSERT_EQ(args.size(), 23u);
  ASSERT_EQ(args.front(), "C:/Riot Games/League of Legends/LeagueClientUx.exe");

  // Two client processes (ids out of text order), with "/" and "\" paths.
  proc.write("100/cmdline", cmdline_bytes(args));
  std::vector<std::string> second = {"C:\\Games\\LeagueClientUx.exe", "--app-port=9",
                                     "--remoting-auth-token=zz", ""};
  proc.write("99/cmdline", cmdline_bytes(second));
  // Not the client: other programs, another case, a kernel thread, a folder that is no
  // process, a process whose argv[0] merely ends in the name.
  proc.write("5/cmdline", cmdline_bytes({"/usr/bin/wineserver", "LeagueClientUx.exe"}));
  proc.write("6/cmdline", cmdline_bytes({"C:\\x\\leagueclientux.exe", "--app-port=1"}));
  proc.write("7/cmdline", "");
  proc.write("self/cmdline", cmdline_bytes(args));
  proc.write("8/cmdline", cmdline_bytes({"NotLeagueClientUx.exe", "--app-port=1"}));
  fs::create_directories(proc.path() / "9");  // vanished before its cmdline was read

  const std::optional<std::string> output = scan_process_command_lines(proc.path());
  ASSERT_TRUE(output);
  const std::string expected_first =
      "C:\\Games\\LeagueClientUx.exe --app-port=9 --remoting-auth-token=zz \"\"\n";
  std::string expected_second;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) expected_second += ' ';
    const bool spaced = args[i].find(' ') != std::string::npos;
    expected_second += spaced ? '"' + args[i] + '"' : args[i];
  }
  EXPECT_EQ(*output, expected_first + expected_second + "\n");
  EXPECT_NE(output->find("\"C:/Riot Games/League of Legends/LeagueClientUx.exe\" "
                         "--riotclient-auth-token=FAKEfakeFAKEfakeFAKE01"),
            std::string::npos);
  EXPECT_NE(output->find(" \"--install-directory=C:\\Riot Games\\League of Legends\" "),
            std::string::npos);

  // The search reads the first line that holds each value: the process with the lower id.
  const std::optional<ClientCredentials> found = parse_query_output(*output);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->port, 9);
  EXPECT_EQ(found->password, "zz");

  fs::remove_all(proc.path() / "99");
  const ScopedSocketTables listening({44909}, test_support::my_uid());
  const std::optional<GameClient> client = discover_game_client(
      {proc.path() / "no-lockfile"}, [&] { return scan_process_command_lines(proc.path()); });
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url, "https://127.0.0.1:44909");
  EXPECT_EQ(client->authorization, "Basic cmlvdDpGQUtFZmFrZUZBS0VmYWtlRkFLRTAy");
}

TEST(ProcScan, WhiteSpaceArgumentsAreQuotedAndNoRootGivesNone) {
  TempDir proc;
  proc.write("1/cmdline", cmdline_bytes({"/opt/x/LeagueClientUx.exe", "a\tb",
                                         "c\xe3\x80\x80"
                                         "d",
                                         "e\xe2\x80\x8b"
                                         "f"}));
  EXPECT_EQ(scan_process_command_lines(proc.path()),
            "/opt/x/LeagueClientUx.exe \"a\tb\" \"c\xe3\x80\x80"
            "d\" e\xe2\x80\x8b"
            "f\n");
  EXPECT_EQ(scan_process_command_lines(proc.path() / "absent"), std::nullopt);
  // No client process at all: empty output, not none.
  EXPECT_EQ(scan_process_command_lines(proc.path() / "1"), "");
}

TEST(ProcScan, OtherUsersProcessesAreSkipped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  TempDir proc;
  proc.write("1/cmdline", cmdline_bytes({"LeagueClientUx.exe", "--app-port=1"}));
  proc.write("2/cmdline", cmdline_bytes({"LeagueClientUx.exe", "--app-port=2"}));
  ASSERT_EQ(chown((proc.path() / "1").c_str(), 65534, 65534), 0);
  EXPECT_EQ(scan_process_command_lines(proc.path()), "LeagueClientUx.exe --app-port=2\n");
}

TEST(ProcScan, RealProcRuns) {
  // This test process is no client: the real tree lists no command line of ours.
  const std::optional<std::string> output = run_client_query();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->find("app_tests"), std::string::npos);
}

}  // namespace
}  // namespace tolvenar::companion
