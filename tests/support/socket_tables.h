// The kernel's TCP tables as a test presents them to the program's ownership check of local
// services: listening rows for chosen ports and owners, in the tables' own text format.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "net/loopback.h"

namespace tolvenar::test_support {

inline constexpr std::uint32_t OTHER_UID = 4242;

// The header line of /proc/net/tcp.
inline constexpr const char* TCP_HEADER =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";

// One row of /proc/net/tcp: 127.0.0.1:`port`, state `state`, owned by `uid`. The kernel
// prints the address as a number in the machine's byte order.
inline std::string tcp_row(std::uint16_t port, std::uint32_t uid, unsigned state = 0x0A) {
  const unsigned char loopback[4] = {127, 0, 0, 1};
  std::uint32_t word = 0;
  std::memcpy(&word, loopback, 4);
  char row[200];
  std::snprintf(row, sizeof row,
                "   0: %08X:%04X 00000000:0000 %02X 00000000:00000000 00:00000000 00000000 %5u "
                "       0 12345 1 0000000000000000 100 0 0 10 0\n",
                word, port, state, uid);
  return row;
}

// The IPv4 table with a listening row on 127.0.0.1 for each of `ports`, owned by `uid`.
inline std::string listening(std::initializer_list<std::uint16_t> ports, std::uint32_t uid) {
  std::string table = TCP_HEADER;
  for (std::uint16_t port : ports) table += tcp_row(port, uid);
  return table;
}

inline std::uint32_t my_uid() { return static_cast<std::uint32_t>(::geteuid()); }

// While it lives, the ownership check sees `tables` instead of the kernel's.
class ScopedSocketTables {
 public:
  explicit ScopedSocketTables(SocketTables tables) {
    set_socket_tables_for_testing([tables] { return tables; });
  }
  // 127.0.0.1 listens on each of `ports` for `owner`; the check runs as this user.
  ScopedSocketTables(std::initializer_list<std::uint16_t> ports, std::uint32_t owner)
      : ScopedSocketTables(SocketTables{listening(ports, owner), "", my_uid()}) {}
  ~ScopedSocketTables() { set_socket_tables_for_testing({}); }
  ScopedSocketTables(const ScopedSocketTables&) = delete;
  ScopedSocketTables& operator=(const ScopedSocketTables&) = delete;
};

}  // namespace tolvenar::test_support
