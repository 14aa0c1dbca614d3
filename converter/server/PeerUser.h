#pragma once
// Which user a local client belongs to. The server serves only its own
// user: another account on the same machine could otherwise have it read
// this user's files through file: addresses.

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

namespace quon {

// The owner of the other end of a connected loopback TCP socket. Asked of
// the kernel's socket table (sock_diag, one exact lookup); where that cannot
// be asked, found in /proc/self/net/tcp. Nullopt when neither knows it (the
// peer has gone already).
std::optional<uid_t> PeerUser(int fd);

// The owner of the socket whose own address is `peer` and whose remote one
// is `local`, in the text of a /proc/net/tcp table.
std::optional<uid_t> PeerUserInTable(std::string_view table, const sockaddr_in& peer, const sockaddr_in& local);

}  // namespace quon
