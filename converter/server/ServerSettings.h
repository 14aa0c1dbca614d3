#pragma once
// The built-in server's settings record, with the values the converter fixes
// in it: one listening port on 127.0.0.1:23876, only the local client, no
// authentication, no HTTP or image cache, no request log, answer log on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converter/server/ServerRequest.h"

namespace quon {

struct ListenPort {
  net::UniqueFd socket;
  std::string address;  // dotted address to bind; empty = any
  std::uint16_t port = 0;
};

struct ServerSettings {
  std::vector<ListenPort> listenPorts;
  std::vector<std::string> clientPatterns;  // read only with authentication on
  std::vector<std::string> urlPrefixes;     // empty: every http:, ftp:, file: passes
  std::int32_t httpCache = 0;
  std::int32_t httpCacheSize = 10;
  std::int32_t dumpAnswers = 0;
  std::int32_t requestLog = 1;
  std::optional<std::string> proxyHost;
  std::int32_t proxyPort = 8080;
  std::int32_t authentication = 0;
};

inline constexpr std::uint16_t kServerPort = 23876;
inline constexpr const char* kServerAddress = "127.0.0.1";
inline constexpr std::int32_t kDefaultProxyPort = 8080;

// The record's defaults.
void Settings_setDefaults(ServerSettings& settings);
// The defaults, then the converter's values (one listen entry on 127.0.0.1
// at `port`, no request log).
void Settings_setConverterDefaults(ServerSettings& settings, std::uint16_t port = kServerPort);
// The upstream proxy given to the start: a copy of the host and the port;
// a null host leaves no proxy and port 8080.
void Settings_setUpstreamProxy(ServerSettings& settings, const char* host, int port);

}  // namespace quon
