/*
 * Parses syncmeter's arguments left to right. Each one must be the port or owner option, in either
 * the separate-value or the '=' form. Its value must be a whole decimal number that fits the
 * field; anything else fails the whole parse.
 */
#include "syncmeter/ProgramArguments.h"

#include <charconv>

#include "platform/syncmeter/syncmeter_protocol.h"

namespace quon::syncmeter {
namespace {

// The value of `option` at arguments[i], as "option value" (which moves i on)
// or "option=value"; nullopt when arguments[i] is not that option.
std::optional<std::string_view> OptionValue(std::span<const std::string_view> arguments, std::size_t& i,
                                            std::string_view option) {
  const std::string_view argument = arguments[i];
  // A bare option given as the last argument has no value and matches neither form, so the parse
  // fails.
  if (argument == option && i + 1 < arguments.size()) return arguments[++i];
  if (argument.starts_with(option) && argument.size() > option.size() && argument[option.size()] == '=') {
    return argument.substr(option.size() + 1);
  }
  return std::nullopt;
}

template <typename Number>
bool ParseWhole(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Rejects trailing text and out-of-range values: '70000' overflows uint16_t, '80x' stops early,
  // and an empty value fails outright.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<ProgramArguments> ParseProgramArguments(std::span<const std::string_view> arguments) {
  ProgramArguments parsed{.port = kDefaultPort};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (const auto port = OptionValue(arguments, i, kPortOption)) {
      if (!ParseWhole(*port, parsed.port)) return std::nullopt;
    } else if (const auto owner = OptionValue(arguments, i, kOwnerOption)) {
      if (!ParseWhole(*owner, parsed.ownerWindow)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return parsed;
}

}  // namespace quon::syncmeter
