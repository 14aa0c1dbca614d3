#include "converter/channels/UrlAddressInput.h"

#include <array>
#include <filesystem>

#include "converter/channels/QhttpUrl.h"
#include "converter/channels/UrlListFile.h"
#include "platform/text/AsciiCase.h"

namespace quon {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kFileUrlPrefix = "file:";
constexpr std::array<std::string_view, 5> kSchemes = {"http://", "file://", "https://", "ftp://", "pdf://"};

bool HasKnownScheme(std::string_view address) {
  for (std::string_view scheme : kSchemes) {
    if (StartsWithNoCase(address, scheme)) return true;
  }
  return false;
}

}  // namespace

std::string LocalPathToFileUrl(std::string_view path) {
  std::string absolute(path);
  if (!absolute.empty() && !absolute.starts_with('/')) {
    std::error_code error;
    const auto made = std::filesystem::absolute(std::filesystem::path(absolute), error);
    if (!error) absolute = made.string();
  }
  // The client's "file:" form, with the "//" of an empty host.
  return std::string(kFileScheme) + QHTTPClient_LocalToURL(absolute).substr(kFileUrlPrefix.size());
}

std::optional<std::string> NormalizeTypedAddress(std::string_view typed) {
  const std::size_t first = typed.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  // Cuts the blanks at both ends; a last non-blank exists because a first one was found.
  typed = typed.substr(first, typed.find_last_not_of(kBlanks) - first + 1);

  std::string address = HasKnownScheme(typed) ? std::string(typed) : "http://" + std::string(typed);
  if (address.starts_with(kFileScheme)) {
    address = LocalPathToFileUrl(std::string_view(address).substr(kFileScheme.size()));
  }
  // After the file step, so that nothing is escaped twice.
  return URLList_EscapeAddress(address);
}

}  // namespace quon
