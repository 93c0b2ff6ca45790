/*
 * Finds the running game client's local HTTPS port and password. `discover_game_client` tries each
 * lockfile path through `read_lockfile` and `parse_lockfile`, then falls back to a process query
 * whose text goes through `parse_query_output`. A candidate is kept only when
 * `local_service_is_ours` accepts its base URL. The UTF-8 helpers (white-space detection,
 * splitting, trimming, validation, lossy decoding) serve that parsing. Outside Windows the query
 * lists /proc, keeps this user's processes running CLIENT_UX_PROGRAM, and rebuilds their command
 * lines in the Windows form.
 */
#include "app/discovery.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "net/files.h"
#include "net/loopback.h"

namespace tolvenar::companion {

namespace {

// Code points with the Unicode White_Space property (PropList.txt).
constexpr std::array<std::pair<char32_t, char32_t>, 10> WHITE_SPACE_RANGES = {{
    {0x0009, 0x000D},
    {0x0020, 0x0020},
    {0x0085, 0x0085},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

// Length in bytes of the white-space character at the start of `text`, 0 when the text
// starts with anything else (an invalid UTF-8 sequence included).
std::size_t white_space_length(std::string_view text) {
  // Reads the first byte, so `text` must not be empty; every caller passes a non-empty view. An
  // ASCII byte is a whole character and needs no decoding.
  const auto first = static_cast<unsigned char>(text.front());
  if (first < 0x80) return is_white_space(first) ? 1 : 0;
  const gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
  // GLib gives (gunichar)-1 for an invalid sequence and -2 for one cut short by the end of the
  // view; both count as not white space.
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 0;
  if (!is_white_space(static_cast<char32_t>(c))) return 0;
  // The lead byte gives the sequence length: U+00A0 is C2 A0 (2 bytes) and U+3000 is E3 80 80 (3
  // bytes).
  return static_cast<std::size_t>(g_utf8_skip[first]);
}

// Splits at runs of white space; empty pieces are skipped.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  std::size_t i = 0;
  // `start` marks where the current token began and `i` is the byte under test; a byte that is not
  // white space only advances `i`. Example: "a  b" gives "a" then "b", and text of white space
  // alone gives an empty vector.
  while (i < text.size()) {
    const std::size_t space = white_space_length(text.substr(i));
    if (space == 0) {
      ++i;
      continue;
    }
    // When white-space characters follow each other, i equals start, so no empty token is pushed.
    if (i > start) tokens.push_back(text.substr(start, i - start));
    i += space;
    start = i;
  }
  // The last token has no white space after it and is flushed here.
  if (i > start) tokens.push_back(text.substr(start, i - start));
  return tokens;
}

bool has_white_space(std::string_view text) {
  // Every byte offset is tried; a continuation byte never decodes as a character, so only real
  // character starts can match.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (white_space_length(text.substr(i)) > 0) return true;
  }
  return false;
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Always gives one part more than there are separators: "" gives {""} and "a:" gives {"a", ""}.
  // Each part is a view into `text`, which `parse_lockfile` relies on.
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

#ifndef _WIN32
// One process's command line as Windows shows it, or none when it is not the client's UI
// process.
std::optional<std::string> client_command_line(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  // Each argument in a cmdline file ends with a NUL; dropping the final one keeps `split_at` from
  // adding an empty last argument.
  if (raw.back() == '\0') raw.remove_suffix(1);
  const std::vector<std::string_view> args = split_at(raw, '\0');
  // `split_at` never returns an empty vector, so front() exists.
  const std::string_view program = args.front();
  const std::size_t slash = program.find_last_of("/\\");
  const std::string_view name =
      slash == std::string_view::npos ? program : program.substr(slash + 1);
  if (name != CLIENT_UX_PROGRAM) return std::nullopt;
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    // Example: the arguments "/x/LeagueClientUx.exe", "--app-port=4000" and "" join as
    // /x/LeagueClientUx.exe --app-port=4000 "".
    if (args[i].empty() || has_white_space(args[i])) {
      line += '"';
      line += args[i];
      line += '"';
    } else {
      line += args[i];
    }
  }
  return line;
}
#endif

}  // namespace

bool is_white_space(char32_t c) {
  return std::any_of(WHITE_SPACE_RANGES.begin(), WHITE_SPACE_RANGES.end(),
                     [c](const auto& range) { return c >= range.first && c <= range.second; });
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t space = white_space_length(text);
    if (space == 0) break;
    text.remove_prefix(space);
  }
  while (!text.empty()) {
    // Start of the last character: step back over continuation bytes (at most three).
    std::size_t start = text.size() - 1;
    // Stops at a lead byte, at the start of the view, or after three continuation bytes, the most
    // a UTF-8 character has.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const std::string_view last = text.substr(start);
    // An invalid or non-white-space last character stops the trimming. Example: "x" followed by E3
    // 80 80 steps back two bytes to E3, finds a 3-byte white-space character and removes it,
    // leaving "x".
    if (white_space_length(last) != last.size()) break;
    text.remove_suffix(last.size());
  }
  return text;
}

bool is_valid_utf8(std::string_view text) {
  // GLib stops at NUL bytes, which are valid UTF-8: check the pieces between them.
  for (std::string_view piece : split_at(text, '\0')) {
    // Empty pieces, between two adjacent NULs or at either end, are skipped.
    if (!piece.empty() &&
        !g_utf8_validate_len(piece.data(), static_cast<gsize>(piece.size()), nullptr)) {
      return false;
    }
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (std::string_view piece : split_at(text, '\0')) {
    // Each NUL that `split_at` consumed is put back between pieces, so the NULs keep their places.
    if (!first) out += '\0';
    first = false;
    if (piece.empty()) continue;
    // `g_utf8_make_valid` returns a copy with invalid sequences replaced; `g_autofree` frees it at
    // the end of each iteration.
    g_autofree gchar* valid = g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size()));
    out += valid;
  }
  return out;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // One leading "+" is dropped; "+" alone then fails the emptiness check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after every digit, so `value` is at most 65535 before a multiply and 655359 after
    // it, well within 32 bits. "65536" fails, "00080" gives 80, "0" gives 0.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<ClientCredentials> parse_lockfile(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  const std::vector<std::string_view> fields = split_at(text, ':');
  if (fields.size() < 5) return std::nullopt;
  const std::optional<std::uint16_t> port = parse_port(fields[2]);
  if (!port) return std::nullopt;
  // Fields 4 up to the last one, excluded, as they stand in the text (":" between them).
  const std::string_view& first = fields[3];
  const std::string_view& last = fields[fields.size() - 2];
  // All fields are views into `text`, so pointer differences give their offsets within it.
  const std::size_t begin = static_cast<std::size_t>(first.data() - text.data());
  const std::size_t end = static_cast<std::size_t>(last.data() - text.data()) + last.size();
  return ClientCredentials{*port, std::string(text.substr(begin, end - begin))};
}

std::optional<std::string> find_argument_value(std::string_view text, std::string_view prefix) {
  for (std::string_view token : split_white_space(text)) {
    while (!token.empty() && token.front() == '"') token.remove_prefix(1);
    while (!token.empty() && token.back() == '"') token.remove_suffix(1);
    // substr clamps to the token's length, so a token shorter than the prefix simply fails the
    // comparison.
    if (token.substr(0, prefix.size()) == prefix) {
      return std::string(token.substr(prefix.size()));
    }
  }
  return std::nullopt;
}

std::optional<ClientCredentials> parse_query_output(std::string_view output) {
  // Decoded first, so the prefix search and the returned password work on valid UTF-8.
  const std::string text = decode_utf8_lossy(output);
  const std::optional<std::string> port_text = find_argument_value(text, "--app-port=");
  if (!port_text) return std::nullopt;
  const std::optional<std::uint16_t> port = parse_port(*port_text);
  if (!port) return std::nullopt;
  std::optional<std::string> password = find_argument_value(text, "--remoting-auth-token=");
  if (!password) return std::nullopt;
  return ClientCredentials{*port, std::move(*password)};
}

std::optional<std::string> scan_process_command_lines(const std::filesystem::path& proc_root) {
#ifdef _WIN32
  (void)proc_root;
  return std::nullopt;
#else
  std::error_code error;
  // The error_code form turns a missing or unreadable root into none instead of an exception.
  std::filesystem::directory_iterator entries(proc_root, error);
  if (error) return std::nullopt;
  std::vector<std::string> pids;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names are process folders; others such as "self" are skipped.
    if (!name.empty() &&
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      pids.push_back(name);
    }
  }
  // Ascending numeric order (no leading zeros in process ids: length, then text).
  std::sort(pids.begin(), pids.end(), [](const std::string& a, const std::string& b) {
    // Example: "9" sorts before "10" by length, and "12" before "13" by text.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  const uid_t self = geteuid();
  std::string out;
  for (const std::string& pid : pids) {
    const std::filesystem::path folder = proc_root / pid;
    // Only the user's own processes, as the system's process query shows other users'
    // command lines only to administrators.
    struct stat info {};
    // A folder that is gone by now fails stat and is skipped, as is one whose cmdline cannot be
    // read.
    if (::stat(folder.c_str(), &info) != 0 || info.st_uid != self) continue;
    const std::optional<std::string> raw = read_file_bytes(folder / "cmdline");
    if (!raw) continue;
    // Each matching process adds one line ending in a newline; when no process matches, the result
    // is an empty string, not none.
    if (std::optional<std::string> line = client_command_line(*raw)) {
      out += *line;
      out += '\n';
    }
  }
  return out;
#endif
}

std::optional<std::string> run_client_query() {
#ifdef _WIN32
  // Starting CLIENT_QUERY (PowerShell without a console window) belongs to the Windows
  // host, which does not exist yet.
  return std::nullopt;
#else
  return scan_process_command_lines("/proc");
#endif
}

std::optional<std::string> read_lockfile(const std::filesystem::path& path) {
#ifndef _WIN32
  // Here a path like "C:\x\lockfile" is a relative name, so it is refused before any read.
  const std::string& name = path.native();
  const bool drive_path = name.size() >= 3 && g_ascii_isalpha(name[0]) && name[1] == ':' &&
                          (name[2] == '\\' || name[2] == '/');
  if (drive_path) return std::nullopt;
#endif
  return read_own_file_bytes(path, LOCKFILE_LIMIT);
}

std::optional<GameClient> discover_game_client(const std::vector<std::filesystem::path>& lockfiles,
                                               const ClientQuery& query) {
  for (const std::filesystem::path& path : lockfiles) {
    const std::optional<std::string> text = read_lockfile(path);
    if (!text) continue;
    if (const std::optional<ClientCredentials> found = parse_lockfile(*text)) {
      GameClient client = make_game_client(found->port, found->password);
      // A lockfile that parses but whose port fails the listener check does not end the search;
      // the next path is tried.
      if (local_service_is_ours(client.base_url)) return client;
    }
  }
  // The query runs only after every lockfile has failed; an empty function means there is no
  // fallback.
  if (!query) return std::nullopt;
  const std::optional<std::string> output = query();
  if (!output) return std::nullopt;
  const std::optional<ClientCredentials> found = parse_query_output(*output);
  if (!found) return std::nullopt;
  GameClient client = make_game_client(found->port, found->password);
  // Unlike in the lockfile loop, a failed check here ends the search with none.
  if (!local_service_is_ours(client.base_url)) return std::nullopt;
  return client;
}

}  // namespace tolvenar::companion
