#pragma once
// How many client connections the server keeps open at once. At the limit
// the connection that has waited longest without sending its whole request
// is closed to make room; one that has sent its whole request never is.

namespace quon {

inline constexpr int kMaxOpenConnections = 1024;

// The limit in force: the one set below, else half of what the descriptor
// limit leaves beside 128 for the rest of the program (each connection being
// served may need one to its origin as well), between 16 and
// kMaxOpenConnections.
int Server_connectionLimit();
// 0 goes back to the limit from the descriptor limit. Read at each start.
void Server_setConnectionLimit(int limit);

}  // namespace quon
