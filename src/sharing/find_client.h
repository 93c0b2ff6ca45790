// The sharing module's own search for the game client.
//
// Stricter than the companion's: the lockfile must hold exactly five fields once the white
// space around it is trimmed, a port made of digits only (kept as text, leading zeros and
// all; empty, 0 or above 65535 is no port) and a password that is not empty; a third
// lockfile location comes from HOME; the process query's output must be valid UTF-8 and
// both arguments must come from the same line. The record carries a fresh sharing agent
// (15 s, proxy from the environment). Pure functions of their inputs, safe on any thread;
// nothing is cached between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/discovery.h"
#include "net/http.h"

namespace tolvenar::sharing {

// The lockfile candidates for the given HOME (none: HOME is not set): the two drive paths,
// then, only when HOME is set (the empty text included), HOME joined by the platform's
// path rules with "Applications/League of Legends.app/Contents/LoL/lockfile".
std::vector<std::filesystem::path> SHARE_LOCKFILE_PATHS(const std::optional<std::string>& home);
// The same, with HOME read from the environment now.
std::vector<std::filesystem::path> SHARE_LOCKFILE_PATHS();

// The port (as found) and the password read from one source.
struct ShareCredentials {
  std::string port;
  std::string password;
};

// One lockfile's text: valid UTF-8, white space trimmed from both ends, exactly five
// ":"-separated fields, a third field of ASCII digits only naming a port from 1 to 65535
// (leading zeros kept), a fourth field that is not empty.
std::optional<ShareCredentials> parse_share_lockfile(std::string_view text);

// The longest run of ASCII letters, digits, "_" and "-" right after the first occurrence
// of `needle` in `line`; none when the needle is missing or the run is empty.
std::optional<std::string> scan_argument_value(std::string_view line, std::string_view needle);

// The process query's output: none unless it is valid UTF-8; otherwise the first line
// holding "LeagueClientUx", "--app-port=" with a port by the lockfile's rule and
// "--remoting-auth-token=" with a value.
std::optional<ShareCredentials> parse_share_query_output(std::string_view output);

// The record for a port text and a password: base URL with the port text as found,
// Basic authorization, a fresh sharing agent.
GameClient make_share_client(const ShareCredentials& credentials);

// The sharing module's search: the candidates in order, else the process query. As in the
// companion's search, only a lockfile of this user counts, and a port whose listener is
// not this user's alone gives no client.
std::optional<GameClient> find_game_client(
    const std::vector<std::filesystem::path>& candidates = SHARE_LOCKFILE_PATHS(),
    const companion::ClientQuery& query = companion::run_client_query);

}  // namespace tolvenar::sharing
