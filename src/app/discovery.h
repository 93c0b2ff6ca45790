// Finding the game client: its lockfile, or else the command line of its UI process.
//
// The client writes a lockfile "name:pid:port:password:protocol" while it runs, and its UI
// process "LeagueClientUx.exe" carries "--app-port=" and "--remoting-auth-token=" on its
// command line. Both give the port and the password of the client's local HTTPS interface.
// Everything here is a pure function of its inputs (files, the process query's text) and
// safe to call from any thread; the password only ever ends up inside the record's
// authorization value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"

namespace tolvenar::companion {

// The lockfile locations, tried in this order. Never destroyed: the loops that read it run
// on detached threads until the very end of the process.
inline const std::vector<std::filesystem::path>& LOCKFILE_PATHS =
    *new std::vector<std::filesystem::path>{
        "C:\\Riot Games\\League of Legends\\lockfile",
        "D:\\Riot Games\\League of Legends\\lockfile",
    };

#ifdef _WIN32
// The process query on Windows: this program started with exactly these arguments prints
// the command line of every running client UI process, one per line.
inline constexpr std::string_view CLIENT_QUERY_PROGRAM = "powershell";
inline const std::vector<std::string> CLIENT_QUERY = {
    "-NoProfile",
    "-Command",
    "Get-CimInstance Win32_Process -Filter \"Name='LeagueClientUx.exe'\" | ForEach-Object { "
    "$_.CommandLine }",
};
#endif

// The program name whose command lines the process query prints.
inline constexpr std::string_view CLIENT_UX_PROGRAM = "LeagueClientUx.exe";

// Runs the process query: the captured standard output (raw bytes, one command line per
// line), or none when the query cannot run at all.
using ClientQuery = std::function<std::optional<std::string>()>;

// The default process query. On Linux (the client runs under Wine) it is
// `scan_process_command_lines("/proc")`; on Windows it would run CLIENT_QUERY (not built
// here: it gives none).
std::optional<std::string> run_client_query();

// Looks through a /proc-style tree for processes of the current user whose program
// (the last component of argv[0], "/" or "\" separated) is exactly "LeagueClientUx.exe".
// Each such process gives one line: its arguments joined with single spaces, an argument
// that is empty or holds white space written inside double quotes, as Windows shows a
// command line. Processes in ascending id order. None when `proc_root` cannot be listed.
std::optional<std::string> scan_process_command_lines(const std::filesystem::path& proc_root);

// The port and the password read from one source.
struct ClientCredentials {
  std::uint16_t port = 0;
  std::string password;
};

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without the white space at both ends (an invalid UTF-8 sequence counts as
// something else and stops the trimming).
std::string_view trim_white_space(std::string_view text);

// Whether `text` is well-formed UTF-8 (NUL bytes included, surrogates and overlong forms
// rejected).
bool is_valid_utf8(std::string_view text);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view text);

// Port rule: decimal digits only, at most one leading "+", value 0 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text);

// One lockfile's text: valid UTF-8, split at every ":" (nothing trimmed), at least five
// fields, the third a port, the password the fields from the fourth up to the last
// (excluded) joined again with ":" (possibly empty).
std::optional<ClientCredentials> parse_lockfile(std::string_view text);

// The value after `prefix` in the first white-space-separated token that, stripped of
// every leading and trailing double quote, starts with `prefix`.
std::optional<std::string> find_argument_value(std::string_view text, std::string_view prefix);

// The process query's output: decoded as UTF-8 (invalid sequences replaced), then the
// first "--app-port=" (a valid port) and the first "--remoting-auth-token=", each searched
// in the whole text.
std::optional<ClientCredentials> parse_query_output(std::string_view output);

// The bound on a lockfile's length: a real one is under 100 bytes, and the file is read at
// every search.
inline constexpr std::size_t LOCKFILE_LIMIT = 64 * 1024;

// The text of one lockfile candidate, or none. A Windows drive path ("C:\...") names no
// file on other systems: there it gives none instead of a file of that name in the
// working folder. A file of another user, one its group or others may write, or anything
// but a regular file, or one longer than LOCKFILE_LIMIT, gives none too.
std::optional<std::string> read_lockfile(const std::filesystem::path& path);

// The companion's search: the lockfiles in order (the first that gives a client wins),
// else the process query. None when neither gives both a port and a password. A port whose
// listener is not this user's alone (`local_service_is_ours`) gives no client: a lockfile
// naming it goes on to the next one, the process query gives none. The record carries a
// fresh local agent.
std::optional<GameClient> discover_game_client(
    const std::vector<std::filesystem::path>& lockfiles = LOCKFILE_PATHS,
    const ClientQuery& query = run_client_query);

}  // namespace tolvenar::companion
