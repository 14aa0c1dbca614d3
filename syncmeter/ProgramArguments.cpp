#include "syncmeter/ProgramArguments.h"

#include <charconv>

#include "platform/syncmeter/syncmeter_protocol.h"

namespace quon::syncmeter {

std::optional<std::uint16_t> ListeningPortFromArguments(std::span<const std::string_view> arguments) {
  std::uint16_t port = kDefaultPort;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    std::string_view value;
    if (argument == kPortOption && i + 1 < arguments.size()) {
      value = arguments[++i];
    } else if (argument.starts_with(kPortOption) && argument.size() > kPortOption.size() &&
               argument[kPortOption.size()] == '=') {
      value = argument.substr(kPortOption.size() + 1);
    } else {
      return std::nullopt;
    }
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  }
  return port;
}

}  // namespace quon::syncmeter
