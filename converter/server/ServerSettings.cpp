/*
 * Fills the settings record: plain defaults, the converter's fixed local listen entry with the
 * request log off, and the upstream proxy the start passes in.
 */
#include "converter/server/ServerSettings.h"

namespace quon {

void Settings_setDefaults(ServerSettings& settings) {
  // Authentication is not part of the defaults: the start writes it.
  const std::int32_t authentication = settings.authentication;
  // Assigning a fresh record drops every earlier value, listen entries included, so the saved
  // authentication value is put back after it.
  settings = ServerSettings{};
  settings.clientPatterns = {"*.*.*.*"};
  settings.authentication = authentication;
}

void Settings_setConverterDefaults(ServerSettings& settings, std::uint16_t listenPort) {
  Settings_setDefaults(settings);
  ListenPort port;
  port.address = kServerAddress;  // never every interface
  port.port = listenPort;
  settings.listenPorts.push_back(std::move(port));
  settings.requestLog = 0;
}

void Settings_setUpstreamProxy(ServerSettings& settings, const char* host, int port) {
  if (host == nullptr) {
    settings.proxyHost.reset();
    settings.proxyPort = kDefaultProxyPort;
    return;
  }
  settings.proxyHost = std::string(host);
  settings.proxyPort = port;
}

}  // namespace quon
