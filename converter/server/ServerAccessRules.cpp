/*
 * Decides which addresses may be fetched and which clients may connect. Address checks go by
 * case-sensitive scheme prefix, and most schemes also pass the configured prefix list. Client
 * checks compare the four bytes of the client's IPv4 address, in network order, against dotted
 * patterns.
 */
#include "converter/server/ServerAccessRules.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>

namespace quon {
namespace {

bool PrefixTest(const ServerSettings& settings, std::string_view address) {
  // With no prefixes configured, every address of a checked scheme passes.
  if (settings.urlPrefixes.empty()) return true;
  for (const std::string& prefix : settings.urlPrefixes) {
    if (address.starts_with(prefix)) return true;
  }
  return false;
}

// One part of a client pattern against one address byte.
bool PartMatches(std::string_view part, std::uint8_t byte) {
  // An empty part or one starting with '*' matches any byte, so "*5" matches as well.
  if (part.empty() || part[0] == '*') return true;
  std::uint32_t v = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;  // not a number: matches nothing
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    // The cap keeps v from overflowing on long digit runs; "256" matches nothing, while "010"
    // matches 10.
    if (v > 255) return false;
  }
  return v == byte;
}

bool PatternMatches(std::string_view pattern, const std::array<std::uint8_t, 4>& bytes) {
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = pattern.find('.');
    std::string_view part = pattern.substr(0, dot);
    // The fourth part takes all that is left: "10.0.0.1.5" gives "1.5", which holds a dot and so
    // matches nothing.
    if (i == 3) part = pattern;  // at most four parts: the rest is the last
    if (!PartMatches(part, bytes[i])) return false;
    // "10.0" matches every address 10.0.x.y.
    if (dot == std::string_view::npos) return true;  // missing parts match anything
    pattern.remove_prefix(dot + 1);
  }
  return true;
}

}  // namespace

int Settings_checkURL(const ServerSettings& settings, std::string_view address) {
  // "https:" does not start with "http:", so it falls through to its own refusal.
  if (address.starts_with("http:")) return PrefixTest(settings, address) ? 1 : 0;
  if (address.starts_with("https:")) return 0;
  if (address.starts_with("file:")) {
    // Local files are never fetched when clients are authenticated.
    if (settings.authentication != 0) return 0;
    return PrefixTest(settings, address) ? 1 : 0;
  }
  if (address.starts_with("PDF://")) return 1;
  if (address.starts_with("ftp:")) return PrefixTest(settings, address) ? 1 : 0;
  return 0;
}

bool Settings_checkClientAddress(const ServerSettings& settings, const sockaddr_in& client) {
  const std::uint32_t host = ntohl(client.sin_addr.s_addr);
  const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(host >> 24), static_cast<std::uint8_t>(host >> 16),
                                             static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host)};
  // Without authentication the patterns are ignored and only the loopback address passes.
  if (settings.authentication == 0) return bytes == std::array<std::uint8_t, 4>{127, 0, 0, 1};
  for (const std::string& pattern : settings.clientPatterns) {
    if (PatternMatches(pattern, bytes)) return true;
  }
  return false;
}

}  // namespace quon
