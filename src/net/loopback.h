// Which URLs point at this machine's loopback interface, and whether the service listening
// there belongs to this user. Requests to loopback never go through a proxy, so the game
// client's password and the sign-in token stay local; and since any local user may listen
// on a loopback port, nothing is sent to or trusted from a listener of another user.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvenar {

// True when the URL's host is "localhost" or a loopback address (127.0.0.0/8 in any
// form the URL parser accepts, ::1, or ::ffff:127.x.x.x). A URL that does not parse
// is not loopback.
bool is_loopback_url(std::string_view url);

// One row of the kernel's TCP tables (/proc/net/tcp, /proc/net/tcp6).
struct TcpSocket {
  // The local address in network order; an IPv4 address as its IPv4-mapped IPv6 form.
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  std::uint8_t state = 0;  // 0x0A: listening
  std::uint32_t uid = 0;   // the socket's owner
  bool ipv6 = false;       // a row of the IPv6 table
};

inline constexpr std::uint8_t TCP_LISTEN = 0x0A;

// The rows of one table's text; `ipv6` says which table it is. The header line and rows
// that do not have the table's shape are skipped.
std::vector<TcpSocket> parse_tcp_table(std::string_view text, bool ipv6);

// Whether a connection to `address` (16 bytes, IPv4 as IPv4-mapped) on `port` reaches only
// sockets of `uid`: at least one listening socket would take it (on that address or on the
// wildcard address of a family that reaches it) and every such socket belongs to `uid`.
bool listeners_belong_to(const std::vector<TcpSocket>& sockets,
                         const std::array<std::uint8_t, 16>& address, std::uint16_t port,
                         std::uint32_t uid);

// Whether the service at `url` (a loopback IP address as host, the scheme's default port
// when none is given) is listened on by this user only. False for any other host, a URL
// that does not parse, no listener at all, or tables that cannot be read. Reads both
// tables afresh on every call.
bool local_service_is_ours(std::string_view url);

// What the ownership check reads: both tables' text and the user to compare with.
struct SocketTables {
  std::string tcp;
  std::string tcp6;
  std::uint32_t uid = 0;
};

// For tests: replaces the kernel's tables and this process's user with what `source`
// gives; an empty function restores them.
void set_socket_tables_for_testing(std::function<SocketTables()> source);

}  // namespace tolvenar
