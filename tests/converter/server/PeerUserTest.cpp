/*
 * Checks that PeerUser reports the effective user id owning the far end of a local TCP connection,
 * and that PeerUserInTable reaches the same id by matching addresses in the kernel's TCP table
 * text. A real loopback connection is made inside this process, so the expected owner is this
 * process itself. A Unix socket pair gives no answer, and a hand-built table pins which row the
 * lookup picks and what malformed text yields.
 */
#include "converter/server/PeerUser.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/TempFolder.h"

namespace {

using namespace quon;

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  return address;
}

TEST(PeerUser, OwnConnectionIsOurs) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int served = ::accept(listener, nullptr, nullptr);
  // Both ends belong to this process, so the peer's owner is our own effective uid.
  EXPECT_EQ(PeerUser(served), ::geteuid());
  // The fallback reads the same from the kernel's text table.
  sockaddr_in peer{}, local{};
  length = sizeof peer;
  ::getpeername(served, reinterpret_cast<sockaddr*>(&peer), &length);
  length = sizeof local;
  ::getsockname(served, reinterpret_cast<sockaddr*>(&local), &length);
  EXPECT_EQ(PeerUserInTable(quon::testing::ReadFileText("/proc/self/net/tcp"), peer, local), ::geteuid());
  ::close(client);
  ::close(served);
  ::close(listener);

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // A Unix socket pair is not IPv4, so PeerUser finds no owner and returns nullopt.
  EXPECT_EQ(PeerUser(pair[0]), std::nullopt);
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(PeerUser, TableLookup) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:5D44 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
      "   1: 0100007F:D3A4 0100007F:5D44 01 00000000:00000000 00:00000000 00000000  1234        0 2 1\n"
      "   2: 0100007F:5D44 0100007F:D3A4 01 00000000:00000000 00:00000000 00000000  1000        0 3 1\n";
  // Peer :D3A4 and local :5D44 match row 1, whose local side is the peer and whose remote side is
  // us, so the result is 1234 and not row 2's 1000.
  EXPECT_EQ(PeerUserInTable(table, Loopback(0xD3A4), Loopback(23876)), 1234u);
  EXPECT_EQ(PeerUserInTable(table, Loopback(0xD3A5), Loopback(23876)), std::nullopt);
  // Text with no parsable rows yields nullopt rather than a wrong id.
  EXPECT_EQ(PeerUserInTable("garbage\n\n 1: x y z\n", Loopback(1), Loopback(2)), std::nullopt);
}

}  // namespace
