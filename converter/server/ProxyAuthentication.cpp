/*
 * Decides whether a proxied request may go on. Server_proxyAuthentication lets through any address
 * the Default user may fetch; otherwise it checks the request's proxy credentials through
 * Server_checkUserURL, turns the result into a refusal and appends the reason to the console text.
 */
#include "converter/server/ProxyAuthentication.h"

#include "converter/server/QhttpRequest.h"

namespace quon {

int Server_checkUserURL(const ServerRequest& request, UserList* users, const std::filesystem::path& usersFile,
                        std::int64_t now) {
  const ProxyUser user = Server_proxyCredentials(request.proxyCredentials);
  const int password = UserList_checkPassword(users, usersFile, user.name, user.password, now);
  // A failed password check is returned unchanged, so the address is checked only for a user whose
  // password passed.
  if (password != kUserAllowed) return password;
  return UserList_checkURL(users, usersFile, user.name, request.address, now);
}

std::optional<QhttpAnswer> Server_proxyAuthentication(const ServerRequest& request, UserList& users,
                                                      const std::filesystem::path& usersFile, std::int64_t now,
                                                      std::string& console) {
  if (UserList_checkURL(&users, usersFile, kDefaultUser, request.address, now) == kUserAllowed) return std::nullopt;
  console += "proxy authorisation failed for Default user\n";
  if (request.proxyCredentials.empty()) {
    console += "proxy authorisation failed - no password\n";
    // No credentials at all gives the FAILED form of 407.
    return QhttpAnswer::kProxyAuthenticationFailed;
  }
  switch (Server_checkUserURL(request, &users, usersFile, now)) {
    case kUserAllowed:
      return std::nullopt;
    case kAddressNotPermitted:
      console += "proxy authorisation failed - url not permitted\n";
      return QhttpAnswer::kDisallowed;
    // Every code other than the two above, whether from the password or the address check, gives
    // 407 REQUIRED.
    default:
      console += "proxy authorisation failed - incorrect password\n";
      return QhttpAnswer::kProxyAuthenticationRequired;
  }
}

}  // namespace quon
