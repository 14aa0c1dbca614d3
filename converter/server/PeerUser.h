#pragma once
// Which user a local client belongs to. The server serves only its own
// user: another account on the same machine could otherwise have it read
// this user's files through file: addresses.

#include <sys/types.h>

#include <optional>

namespace quon {

// The owner of the other end of a connected loopback TCP socket, asked of
// the kernel's socket table (sock_diag). Nullopt when the kernel does not
// know it (the peer has gone already) or cannot be asked.
std::optional<uid_t> PeerUser(int fd);

}  // namespace quon
