#pragma once
// Which addresses the server fetches and which clients it serves.

#include <netinet/in.h>

#include <string_view>

#include "converter/server/ServerSettings.h"

namespace quon {

// 1 when the address may be fetched, 0 when refused. Case-sensitive:
// http: and ftp: (and file: without authentication) pass the prefix list,
// PDF:// passes, https: and everything else are refused.
int Settings_checkURL(const ServerSettings& settings, std::string_view address);

// True when the client may connect: without authentication only 127.0.0.1;
// with it, the first matching dotted pattern ("*" or a missing part matches
// any byte; a non-numeric part matches nothing).
bool Settings_checkClientAddress(const ServerSettings& settings, const sockaddr_in& client);

}  // namespace quon
