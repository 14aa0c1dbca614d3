#pragma once
// Proxy authentication of a publisher server: only with authentication on,
// which the converter never switches on. Addresses the user "Default" may
// fetch need no credentials; others need a known user whose rules allow the
// address.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "converter/server/QhttpAnswer.h"
#include "converter/server/ServerRequest.h"
#include "converter/server/UserList.h"

namespace quon {

// The password check of the decoded proxy credentials, then, when that
// passes, the address check: 0, 11, 13, 14, 15 or 19.
int Server_checkUserURL(const ServerRequest& request, UserList* users, const std::filesystem::path& usersFile,
                        std::int64_t now);

// Nullopt when the request may go on; else the refusal to send (407 or 408).
// What the server prints about it is appended to `console`.
std::optional<QhttpAnswer> Server_proxyAuthentication(const ServerRequest& request, UserList& users,
                                                      const std::filesystem::path& usersFile, std::int64_t now,
                                                      std::string& console);

}  // namespace quon
