/*
 * Locates a running game client for the sharing module and builds an authorized record for it.
 * Candidate lockfiles are read in order and parsed by `parse_share_lockfile`. Only when none
 * yields a client whose service passes `local_service_is_ours` is the process query's output
 * parsed by `parse_share_query_output`. Both parsers return the same `ShareCredentials`, which
 * `make_share_client` turns into a `GameClient`, and both apply the same port rule from
 * `is_usable_port`.
 */
#include "sharing/find_client.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "net/files.h"
#include "net/loopback.h"

namespace tolvenar::sharing {

namespace {

constexpr std::string_view HOME_LOCKFILE =
    "Applications/League of Legends.app/Contents/LoL/lockfile";

// These are the characters an argument value may hold; a space, a quote or any other byte ends the
// value.
bool is_value_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Lines: split at every line feed; a line that ended in a line feed loses one carriage
// return before it; a last piece without a line feed is a line too (nothing follows a
// final line feed).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // An empty text yields no lines, and a text that ends in a line feed gets no empty last line.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A port text the client's address can be built from: ASCII digits only (leading zeros
// allowed, no sign) naming a port from 1 to 65535. An empty text would leave the address
// without a port, and its requests, password included, would go to the scheme's own port.
bool is_usable_port(std::string_view text) {
  // Signs, spaces and other non-digits are rejected before the numeric parse, so a text such as
  // "+80" never reaches it.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::optional<std::uint16_t> port = companion::parse_port(text);
  // Zero is refused here whatever parse_port returns for it.
  return port && *port != 0;
}

}  // namespace

std::vector<std::filesystem::path> SHARE_LOCKFILE_PATHS(const std::optional<std::string>& home) {
  std::vector<std::filesystem::path> paths(companion::LOCKFILE_PATHS.begin(),
                                           companion::LOCKFILE_PATHS.end());
  // The HOME-based path always comes last, after the companion's fixed paths.
  if (home) paths.push_back(std::filesystem::path(*home) / HOME_LOCKFILE);
  return paths;
}

std::vector<std::filesystem::path> SHARE_LOCKFILE_PATHS() {
  const char* home = std::getenv("HOME");
  return SHARE_LOCKFILE_PATHS(home ? std::optional<std::string>(home) : std::nullopt);
}

std::optional<ShareCredentials> parse_share_lockfile(std::string_view text) {
  if (!companion::is_valid_utf8(text)) return std::nullopt;
  text = companion::trim_white_space(text);
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(':', start);
    // For the last piece, `at` is npos, and npos as a length takes the rest of the text.
    fields.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    // Scanning stops as soon as a sixth field appears with more separators still to come; a sixth
    // field without one fails the count below. Example: "a:b:1234:pw:c" splits into five fields,
    // giving port "1234" and password "pw".
    if (fields.size() > 5) return std::nullopt;
    start = at + 1;
  }
  if (fields.size() != 5) return std::nullopt;
  const std::string_view port = fields[2];
  if (!is_usable_port(port)) return std::nullopt;
  if (fields[3].empty()) return std::nullopt;
  return ShareCredentials{std::string(port), std::string(fields[3])};
}

std::optional<std::string> scan_argument_value(std::string_view line, std::string_view needle) {
  const std::size_t at = line.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(at + needle.size());
  const auto end = std::find_if_not(rest.begin(), rest.end(), is_value_char);
  // Example: "x --app-port=51234 --y" with the needle "--app-port=" gives "51234", while a needle
  // followed directly by a space gives none.
  if (end == rest.begin()) return std::nullopt;
  return std::string(rest.begin(), end);
}

std::optional<ShareCredentials> parse_share_query_output(std::string_view output) {
  if (!companion::is_valid_utf8(output)) return std::nullopt;
  for (std::string_view line : split_lines(output)) {
    if (line.find("LeagueClientUx") == std::string_view::npos) continue;
    std::optional<std::string> port = scan_argument_value(line, "--app-port=");
    // A line missing either argument is skipped, and the search goes on with the next line.
    if (!port || !is_usable_port(*port)) continue;
    std::optional<std::string> password = scan_argument_value(line, "--remoting-auth-token=");
    if (!password) continue;
    return ShareCredentials{std::move(*port), std::move(*password)};
  }
  return std::nullopt;
}

GameClient make_share_client(const ShareCredentials& credentials) {
  // The port text goes into the URL unchanged, so a lockfile port "08080" stays "08080".
  return GameClient{"https://127.0.0.1:" + credentials.port,
                    basic_authorization(credentials.password), build_sharing_agent()};
}

std::optional<GameClient> find_game_client(const std::vector<std::filesystem::path>& candidates,
                                           const companion::ClientQuery& query) {
  for (const std::filesystem::path& path : candidates) {
    const std::optional<std::string> text = companion::read_lockfile(path);
    if (!text) continue;
    if (const std::optional<ShareCredentials> found = parse_share_lockfile(*text)) {
      GameClient client = make_share_client(*found);
      // A lockfile whose service is not this user's falls through to the next candidate and does
      // not end the search.
      if (local_service_is_ours(client.base_url)) return client;
    }
  }
  // The query runs only after every candidate has failed; an empty query function ends the search
  // with none.
  if (!query) return std::nullopt;
  const std::optional<std::string> output = query();
  if (!output) return std::nullopt;
  const std::optional<ShareCredentials> found = parse_share_query_output(*output);
  if (!found) return std::nullopt;
  GameClient client = make_share_client(*found);
  if (!local_service_is_ours(client.base_url)) return std::nullopt;
  return client;
}

}  // namespace tolvenar::sharing
