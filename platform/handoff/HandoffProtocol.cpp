#include "platform/handoff/HandoffProtocol.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quon::handoff {

std::optional<std::filesystem::path> DefaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::filesystem::path folder =
      runtime != nullptr && runtime[0] == '/'
          ? std::filesystem::path(runtime) / "quonconverter"
          : std::filesystem::path("/tmp") / ("quonconverter-" + std::to_string(::geteuid()));
  std::filesystem::path path = folder / "handoff";
  if (path.native().size() + 1 > sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
  return path;
}

bool IsAcceptableAddress(std::string_view address) {
  if (address.empty() || address.size() > kMaxLineBytes) return false;
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::optional<std::string> ParseRequestLine(std::string_view line) {
  const std::string_view prefix(kRequestPrefix);
  if (line.size() + 1 > kMaxLineBytes || line.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view address = line.substr(prefix.size());
  if (!IsAcceptableAddress(address)) return std::nullopt;
  return std::string(address);
}

bool PrepareSocketFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace quon::handoff
