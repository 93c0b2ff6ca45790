// Whether a local service belongs to this user: the kernel's TCP tables read and matched
// against the address and port a request would go to.
#include "net/loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <string>
#include <vector>

#include "support/socket_tables.h"

namespace tolvenar {
namespace {

using test_support::ScopedSocketTables;

// Rows as the kernel of a little-endian machine prints them (each address word is a
// number in the machine's byte order).
constexpr const char* TCP6_HEADER =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
// Each address is one 32-bit word printed in host byte order, so on a little-endian machine
// 0100007F holds the bytes 7F 00 00 01, which is 127.0.0.1. The port is plain hex, and 0BB7 is
// 2999. After it come state 0A and uid 1000.
constexpr const char* V4_LOOPBACK_2999_LISTEN_1000 =
    "   0: 0100007F:0BB7 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
    "41807 1 0000000000000000 100 0 0 10 0\n";
// The wildcard address on port 0x0016, which is 22, owned by uid 0.
constexpr const char* V4_ANY_22_LISTEN_0 =
    "   1: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "6148 1 000000007ff4ed8f 100 0 0 10 0\n";
// The client side of a connection, state 01, from port B9A4, which is 47524, to 2999. It is not a
// listener.
constexpr const char* V4_CONNECTION_TO_2999_1001 =
    "   2: 0100007F:B9A4 0100007F:0BB7 01 00000000:00000000 00:00000000 00000000  1001        0 "
    "0 3 0000000091dd8e48\n";
// The server side of the same connection: local port 2999, but not listening, so it must not count
// as a service.
constexpr const char* V4_LOOPBACK_2999_CONNECTED_1001 =
    "   3: 0100007F:0BB7 0100007F:B9A4 01 00000000:00000000 00:00000000 00000000  1001        0 "
    "0 3 0000000091dd8e48\n";
constexpr const char* V4_ANY_2999_LISTEN_1001 =
    "   4: 00000000:0BB7 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 "
    "41808 1 0000000000000000 100 0 0 10 0\n";
// 0200007F differs from the loopback row only in the last address byte, so this is another
// loopback address on the same port.
constexpr const char* V4_OTHER_LOOPBACK_2999_LISTEN_1001 =
    "   5: 0200007F:0BB7 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 "
    "41809 1 0000000000000000 100 0 0 10 0\n";
// An IPv6 address is four such words; the last one, 01000000, read little-endian gives bytes 00 00
// 00 01, so the address is ::1.
constexpr const char* V6_LOOPBACK_2999_LISTEN_1000 =
    "   0: 00000000000000000000000001000000:0BB7 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  1000        0 51234 1 0000000000000000 100 0 0 10 0\n";
constexpr const char* V6_MAPPED_50000_LISTEN_1000 =
    "   1: 0000000000000000FFFF00000100007F:C350 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  1000        0 51235 1 0000000000000000 100 0 0 10 0\n";
constexpr const char* V6_ANY_2999_LISTEN_1001 =
    "   2: 00000000000000000000000000000000:0BB7 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  1001        0 51236 1 0000000000000000 100 0 0 10 0\n";
constexpr const char* V6_ANY_50000_LISTEN_1001 =
    "   3: 00000000000000000000000000000000:C350 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  1001        0 51237 1 0000000000000000 100 0 0 10 0\n";

// Prints the 16-byte address, which is how IPv4 rows come out as ::ffff:a.b.c.d, or "?" if
// inet_ntop fails.
std::string address_text(const std::array<std::uint8_t, 16>& bytes) {
  char text[INET6_ADDRSTRLEN];
  return inet_ntop(AF_INET6, bytes.data(), text, sizeof text) ? text : "?";
}

TEST(TcpTable, ParsesTheKernelsRows) {
  // The hex words above were written in little-endian order, so on other machines they would name
  // other addresses.
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "little-endian rows";
  struct Row {
    std::string address;
    std::uint16_t port;
    std::uint8_t state;
    std::uint32_t uid;
  };
  // The header line, "garbage" and each malformed row give no socket. Each malformed row has one
  // defect: seven address digits, three port digits, a negative uid, three state digits, a non-hex
  // digit, no uid column, or no colon before the port. The tab-separated row shows that fields
  // after the uid are not needed.
  const struct {
    const char* what;
    std::string text;
    bool ipv6;
    std::vector<Row> rows;
  } cases[] = {
      {"IPv4 table",
       std::string(test_support::TCP_HEADER) + V4_LOOPBACK_2999_LISTEN_1000 + V4_ANY_22_LISTEN_0 +
           V4_CONNECTION_TO_2999_1001,
       false,
       {{"::ffff:127.0.0.1", 2999, 0x0A, 1000},
        {"::ffff:0.0.0.0", 22, 0x0A, 0},
        {"::ffff:127.0.0.1", 47524, 0x01, 1001}}},
      {"IPv6 table with an IPv4-mapped address",
       std::string(TCP6_HEADER) + V6_LOOPBACK_2999_LISTEN_1000 + V6_MAPPED_50000_LISTEN_1000 +
           V6_ANY_2999_LISTEN_1001,
       true,
       {{"::1", 2999, 0x0A, 1000},
        {"::ffff:127.0.0.1", 50000, 0x0A, 1000},
        {"::", 2999, 0x0A, 1001}}},
      {"rows of the other table's shape are skipped", V4_LOOPBACK_2999_LISTEN_1000, true, {}},
      {"IPv6 rows in the IPv4 table", V6_LOOPBACK_2999_LISTEN_1000, false, {}},
      {"malformed rows",
       "garbage\n"
       "   0: 0100007:0BB7 00000000:0000 0A 0:0 00:0 0  1000  0 1\n"
       "   0: 0100007F:BB7 00000000:0000 0A 0:0 00:0 0  1000  0 1\n"
       "   0: 0100007F:0BB7 00000000:0000 0A 0:0 00:0 0  -1  0 1\n"
       "   0: 0100007F:0BB7 00000000:0000 0AA 0:0 00:0 0  1000  0 1\n"
       "   0: 0100007G:0BB7 00000000:0000 0A 0:0 00:0 0  1000  0 1\n"
       "   0: 0100007F:0BB7 00000000:0000 0A 0:0 00:0 0\n"
       "   0: 0100007F0BB7 00000000:0000 0A 0:0 00:0 0  1000  0 1\n",
       false,
       {}},
      {"no final line break, tabs",
       "\t0: 0100007F:0BB7\t00000000:0000 0A 0:0 00:0 0\t7",
       false,
       {{"::ffff:127.0.0.1", 2999, 0x0A, 7}}},
      {"empty", "", false, {}},
  };
  for (const auto& c : cases) {
    // One TcpSocket per accepted row, in input order; the ipv6 argument decides which row shape is
    // accepted.
    const std::vector<TcpSocket> sockets = parse_tcp_table(c.text, c.ipv6);
    ASSERT_EQ(sockets.size(), c.rows.size()) << c.what;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      EXPECT_EQ(address_text(sockets[i].address), c.rows[i].address) << c.what << " row " << i;
      EXPECT_EQ(sockets[i].port, c.rows[i].port) << c.what << " row " << i;
      EXPECT_EQ(sockets[i].state, c.rows[i].state) << c.what << " row " << i;
      EXPECT_EQ(sockets[i].uid, c.rows[i].uid) << c.what << " row " << i;
      EXPECT_EQ(sockets[i].ipv6, c.ipv6) << c.what << " row " << i;
    }
  }
}

TEST(LocalService, OnlyListenersOfThisUserAreTrusted) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "little-endian rows";
  const std::string tcp = test_support::TCP_HEADER;
  const std::string tcp6 = TCP6_HEADER;
  const struct {
    const char* what;
    std::string tcp, tcp6;
    std::string url;
    std::uint32_t uid;
    bool ours;
  } cases[] = {
      {"this user's listener", tcp + V4_LOOPBACK_2999_LISTEN_1000, tcp6,
       "https://127.0.0.1:2999/liveclientdata", 1000, true},
      {"another user's listener", tcp + V4_LOOPBACK_2999_LISTEN_1000, tcp6,
       "https://127.0.0.1:2999/liveclientdata", 1001, false},
      {"nobody listens", tcp + V4_ANY_22_LISTEN_0, tcp6, "https://127.0.0.1:2999/", 1000, false},
      {"unreadable tables", "", "", "https://127.0.0.1:2999/", 1000, false},
      {"connections of others on the port do not count",
       tcp + V4_CONNECTION_TO_2999_1001 + V4_LOOPBACK_2999_CONNECTED_1001 +
           V4_LOOPBACK_2999_LISTEN_1000,
       tcp6, "https://127.0.0.1:2999/", 1000, true},
      {"another user on the IPv4 wildcard as well",
       tcp + V4_LOOPBACK_2999_LISTEN_1000 + V4_ANY_2999_LISTEN_1001, tcp6,
       "https://127.0.0.1:2999/", 1000, false},
      {"another user on the IPv6 wildcard as well", tcp + V4_LOOPBACK_2999_LISTEN_1000,
       tcp6 + V6_ANY_2999_LISTEN_1001, "https://127.0.0.1:2999/", 1000, false},
      {"another user's listener on another loopback address",
       tcp + V4_LOOPBACK_2999_LISTEN_1000 + V4_OTHER_LOOPBACK_2999_LISTEN_1001, tcp6,
       "https://127.0.0.1:2999/", 1000, true},
      {"this user on the IPv4-mapped IPv6 address", tcp, tcp6 + V6_MAPPED_50000_LISTEN_1000,
       "https://127.0.0.1:50000/lol-gameflow/v1/gameflow-phase", 1000, true},
      {"another user on the IPv6 wildcard only", tcp, tcp6 + V6_ANY_50000_LISTEN_1001,
       "https://127.0.0.1:50000/", 1000, false},
      {"this user on ::1", tcp + V4_ANY_2999_LISTEN_1001, tcp6 + V6_LOOPBACK_2999_LISTEN_1000,
       "https://[::1]:2999/", 1000, true},
      {"::1 is not 127.0.0.1", tcp, tcp6 + V6_LOOPBACK_2999_LISTEN_1000, "https://127.0.0.1:2999/",
       1000, false},
      {"port with leading zeros", tcp + V4_LOOPBACK_2999_LISTEN_1000, tcp6,
       "https://127.0.0.1:02999/", 1000, true},
      {"no port: the scheme's default", tcp + V4_LOOPBACK_2999_LISTEN_1000, tcp6,
       "https://127.0.0.1:/", 1000, false},
      {"a host name is never vouched for", tcp + V4_LOOPBACK_2999_LISTEN_1000, tcp6,
       "https://localhost:2999/", 1000, false},
      {"not loopback", tcp + V4_ANY_2999_LISTEN_1001, tcp6, "https://10.0.0.1:2999/", 1001, false},
      {"not a URL", tcp + V4_LOOPBACK_2999_LISTEN_1000, tcp6, "127.0.0.1:2999", 1000, false},
  };
  for (const auto& c : cases) {
    // Each case's table texts and uid are supplied through a ScopedSocketTables that lives only
    // for that iteration.
    ScopedSocketTables tables(SocketTables{c.tcp, c.tcp6, c.uid});
    EXPECT_EQ(local_service_is_ours(c.url), c.ours) << c.what;
  }
}

// The kernel's own tables: a socket this test listens on is this user's until it closes.
TEST(LocalService, ReadsTheKernelsTables) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // Value-initialising the address leaves sin_port zero, so bind lets the kernel choose a free
  // port, which getsockname then reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
  EXPECT_TRUE(local_service_is_ours(url));
  ::close(fd);
  // Once the socket is closed no listener is left on the port, so the same URL is no longer
  // vouched for.
  EXPECT_FALSE(local_service_is_ours(url));
}

}  // namespace
}  // namespace tolvenar
