/*
 * Decides whether a loopback URL is served only by TCP listeners of this process's user.
 * local_service_is_ours turns the URL into a 16-byte address and port. It then reads the kernel's
 * IPv4 and IPv6 TCP tables, or whatever a test source installed in their place. Both tables are
 * parsed into TcpSocket rows, with IPv4 addresses stored in IPv4-mapped form. listeners_belong_to
 * then checks that every listener that would take the connection has the same user. The test
 * source is process-wide state guarded by source_mutex.
 */
#include "net/loopback.h"

#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>

#include "net/files.h"

namespace tolvenar {

namespace {

std::mutex source_mutex;
// Kept on the heap and never freed, so the slot stays usable even for calls made while static
// objects are destroyed at exit.
std::function<SocketTables()>& source_slot() {
  static auto* source = new std::function<SocketTables()>();  // never destroyed
  return *source;
}

SocketTables read_socket_tables() {
  {
    std::lock_guard lock(source_mutex);
    // A test source, when set, replaces both tables and the user. It runs with source_mutex held,
    // so it must not call set_socket_tables_for_testing.
    if (source_slot()) return source_slot()();
  }
  SocketTables tables;
  // An unreadable table becomes empty text, which parses to no rows from that table.
  tables.tcp = read_file_bytes("/proc/net/tcp").value_or("");
  tables.tcp6 = read_file_bytes("/proc/net/tcp6").value_or("");
  // The effective user id, compared with each row's uid column.
  tables.uid = static_cast<std::uint32_t>(::geteuid());
  return tables;
}

template <typename Number>
bool parse_hex(std::string_view text, Number& out) {
  if (text.empty()) return false;
  // Any text left after the digits fails, as does a value too big for Number. Example: "1F90"
  // gives 8080, while "1F90x" fails.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return error == std::errc() && end == text.data() + text.size();
}

// The kernel prints each 32-bit word of an address as a number in the machine's own byte
// order; its bytes in memory are the address's bytes in network order.
bool parse_address(std::string_view hex, bool ipv6, std::array<std::uint8_t, 16>& out) {
  if (hex.size() != (ipv6 ? 32u : 8u)) return false;
  out = {};
  if (!ipv6) {
    out[10] = 0xFF;
    out[11] = 0xFF;
  }
  const std::size_t first = ipv6 ? 0 : 3;
  for (std::size_t word = 0; word < hex.size() / 8; ++word) {
    std::uint32_t value = 0;
    if (!parse_hex(hex.substr(word * 8, 8), value)) return false;
    std::memcpy(out.data() + (first + word) * 4, &value, 4);
  }
  return true;
}

// Splits on runs of spaces and tabs; leading, trailing or repeated separators produce no empty
// fields.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool is_v4_mapped(const std::array<std::uint8_t, 16>& a) {
  for (std::size_t i = 0; i < 10; ++i)
    if (a[i] != 0) return false;
  return a[10] == 0xFF && a[11] == 0xFF;
}

// Whether a listening socket on `local` takes connections to `target`.
bool reaches(const TcpSocket& socket, const std::array<std::uint8_t, 16>& target) {
  if (socket.address == target) return true;
  static constexpr std::array<std::uint8_t, 16> any6{};
  static constexpr std::array<std::uint8_t, 16> any4{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  // "::" also takes IPv4 connections unless the socket is IPv6-only, which the table does
  // not show: it counts for both families.
  if (socket.ipv6 && socket.address == any6) return true;
  return !socket.ipv6 && socket.address == any4 && is_v4_mapped(target);
}

// The URL's host as a 16-byte loopback address and its port (the scheme's default when
// none is given); none for anything else.
std::optional<std::pair<std::array<std::uint8_t, 16>, std::uint16_t>> loopback_endpoint(
    std::string_view url) {
  const std::string text(url);
  // Gives none for text GLib cannot parse as a URI. g_autoptr frees the URI and the address on
  // every return.
  g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return std::nullopt;
  const char* host = g_uri_get_host(uri);
  int port = g_uri_get_port(uri);
  const char* scheme = g_uri_get_scheme(uri);
  // g_uri_get_port gives -1 when the URL names no port. Schemes other than http and https keep -1
  // and are rejected below.
  if (port < 0 && scheme != nullptr) {
    if (g_ascii_strcasecmp(scheme, "https") == 0) port = 443;
    if (g_ascii_strcasecmp(scheme, "http") == 0) port = 80;
  }
  g_autoptr(GInetAddress) address =
      host != nullptr ? g_inet_address_new_from_string(host) : nullptr;
  if (address == nullptr) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  const guint8* raw = g_inet_address_to_bytes(address);
  if (g_inet_address_get_family(address) == G_SOCKET_FAMILY_IPV4) {
    bytes[10] = 0xFF;
    bytes[11] = 0xFF;
    std::memcpy(bytes.data() + 12, raw, 4);
  } else {
    std::memcpy(bytes.data(), raw, 16);
  }
  static constexpr std::array<std::uint8_t, 16> loopback6{0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 1};
  // Accepts ::1 and any 127.x.x.x address, whether written as IPv4 or as ::ffff:127.x.x.x.
  const bool loopback = bytes == loopback6 || (is_v4_mapped(bytes) && bytes[12] == 127);
  if (!loopback || port < 1 || port > 65535) return std::nullopt;
  return std::make_pair(bytes, static_cast<std::uint16_t>(port));
}

}  // namespace

// Reads line by line, and a last line with no newline is still read. The header row is dropped at
// the colon check, because its second field has no colon.
std::vector<TcpSocket> parse_tcp_table(std::string_view text, bool ipv6) {
  std::vector<TcpSocket> sockets;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> fields = split_fields(text.substr(start, end - start));
    start = end + 1;
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
    if (fields.size() < 8) continue;
    const std::string_view local = fields[1];
    const std::size_t colon = local.find(':');
    if (colon == std::string_view::npos) continue;
    TcpSocket socket;
    socket.ipv6 = ipv6;
    if (!parse_address(local.substr(0, colon), ipv6, socket.address) ||
        local.size() - colon - 1 != 4 || !parse_hex(local.substr(colon + 1), socket.port) ||
        fields[3].size() != 2 || !parse_hex(fields[3], socket.state)) {
      continue;
    }
    const std::string_view uid = fields[7];
    // The uid column is decimal, unlike the hex fields before it.
    const auto [uid_end, error] = std::from_chars(uid.data(), uid.data() + uid.size(), socket.uid);
    if (error != std::errc() || uid_end != uid.data() + uid.size()) continue;
    sockets.push_back(socket);
  }
  return sockets;
}

bool listeners_belong_to(const std::vector<TcpSocket>& sockets,
                         const std::array<std::uint8_t, 16>& address, std::uint16_t port,
                         std::uint32_t uid) {
  // Starts false, so an empty list or one with no matching listener answers false.
  bool any = false;
  for (const TcpSocket& socket : sockets) {
    if (socket.state != TCP_LISTEN || socket.port != port || !reaches(socket, address)) continue;
    // A single matching listener of another user fails the whole check, even when other matches
    // belong to the user.
    if (socket.uid != uid) return false;
    any = true;
  }
  return any;
}

bool local_service_is_ours(std::string_view url) {
  const auto endpoint = loopback_endpoint(url);
  if (!endpoint) return false;
  const SocketTables tables = read_socket_tables();
  std::vector<TcpSocket> sockets = parse_tcp_table(tables.tcp, false);
  std::vector<TcpSocket> sockets6 = parse_tcp_table(tables.tcp6, true);
  // Both families are searched together, because an IPv6 wildcard listener also counts for
  // IPv4-mapped targets.
  sockets.insert(sockets.end(), sockets6.begin(), sockets6.end());
  return listeners_belong_to(sockets, endpoint->first, endpoint->second, tables.uid);
}

void set_socket_tables_for_testing(std::function<SocketTables()> source) {
  std::lock_guard lock(source_mutex);
  // Moving in an empty function clears the slot, so read_socket_tables goes back to /proc.
  source_slot() = std::move(source);
}

}  // namespace tolvenar
