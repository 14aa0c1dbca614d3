/*
 * Builds and checks the hand-off protocol's lines, and prepares the per-user folder and lock file
 * beside the socket. ParseRequest dispatches on the line's prefix, either to the address check or
 * to ParseArguments. ParseArguments splits on single blanks and percent-decodes each piece.
 * FormatArgumentsRequest is its inverse on the sending side. PrepareSocketFolder and OpenLockFile
 * serve both the lock claim and the server, which check the folder before opening the lock.
 */
#include "platform/handoff/HandoffProtocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/text/AsciiClasses.h"

namespace quon::handoff {

std::optional<std::filesystem::path> DefaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::filesystem::path folder =
      runtime != nullptr && runtime[0] == '/'
          ? std::filesystem::path(runtime) / "quonconverter"
          : std::filesystem::path("/tmp") / ("quonconverter-" + std::to_string(::geteuid()));
  std::filesystem::path path = folder / "handoff";
  // The +1 leaves room for the NUL that sun_path must hold; rather than give a path that would be
  // cut, none is given.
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

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Blanks separate the arguments and the line ends at '\n': those, every
// other control byte and '%' itself travel as "%XX".
void AppendEncoded(std::string& out, std::string_view argument) {
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    // A blank (0x20) becomes "%20", '%' becomes "%25" and a newline "%0A", so an encoded argument
    // holds no separator and no line end.
    if (byte <= 0x20 || byte == 0x7F || c == '%') {
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
}

std::optional<std::string> Decode(std::string_view encoded) {
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const auto byte = static_cast<unsigned char>(encoded[i]);
    // A raw blank or control byte cannot occur in an encoded argument, so it marks a malformed
    // line.
    if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
    if (encoded[i] != '%') {
      out.push_back(encoded[i]);
      continue;
    }
    // The i + 2 check keeps both digit reads inside the view: a truncated escape such as a
    // trailing "%4" gives -1 and rejects the line.
    const int high = i + 2 < encoded.size() ? AsciiHexValue(encoded[i + 1]) : -1;
    const int low = high >= 0 ? AsciiHexValue(encoded[i + 2]) : -1;
    // No program argument can hold a NUL.
    if (low < 0 || high * 16 + low == 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<HandoffRequest> ParseArguments(std::string_view rest) {
  HandoffRequest request;
  request.kind = HandoffRequest::Kind::kArguments;
  // A plain "ARGS" with nothing after it is a valid request with no arguments; anything else must
  // start with exactly one blank.
  if (rest.empty()) return request;
  if (rest.front() != ' ') return std::nullopt;
  rest.remove_prefix(1);
  for (;;) {
    const std::size_t blank = rest.find(' ');
    auto argument = Decode(rest.substr(0, blank));
    // Two blanks in a row or a trailing blank yield an empty piece, which rejects the whole line,
    // so no argument is ever empty.
    if (!argument || argument->empty()) return std::nullopt;
    request.arguments.push_back(std::move(*argument));
    if (blank == std::string_view::npos) return request;
    rest.remove_prefix(blank + 1);
  }
}

}  // namespace

std::optional<HandoffRequest> ParseRequest(std::string_view line) {
  // The +1 counts the '\n' the line had on the wire, so this is the same limit the sender checks
  // in FormatArgumentsRequest.
  if (line.size() + 1 > kMaxLineBytes) return std::nullopt;
  const std::string_view urlPrefix(kRequestPrefix);
  if (line.starts_with(urlPrefix)) {
    const std::string_view address = line.substr(urlPrefix.size());
    if (!IsAcceptableAddress(address)) return std::nullopt;
    return HandoffRequest{HandoffRequest::Kind::kAddress, std::string(address), {}};
  }
  const std::string_view argumentsRequest(kArgumentsRequest);
  if (line.starts_with(argumentsRequest)) return ParseArguments(line.substr(argumentsRequest.size()));
  return std::nullopt;
}

std::optional<std::string> FormatArgumentsRequest(const std::vector<std::string>& arguments) {
  std::string line(kArgumentsRequest);
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument.find('\0') != std::string::npos) return std::nullopt;
    line.push_back(' ');
    AppendEncoded(line, argument);
  }
  // The limit is checked after encoding, because escapes triple a byte: an argument of 10 blanks
  // takes 30 bytes of the line.
  if (line.size() + 1 > kMaxLineBytes) return std::nullopt;
  return line;
}

bool PrepareSocketFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  // lstat rather than stat, so a link standing in for the folder is refused, not followed. An
  // existing folder with any group or other permission bit is refused as it is, never changed.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

net::UniqueFd OpenLockFile(const std::filesystem::path& socketPath) {
  const std::filesystem::path lockPath = socketPath.parent_path() / kLockFileName;
  // O_NOFOLLOW refuses a link placed at the lock file's name. The file is only opened here; the
  // caller takes the flock.
  return net::UniqueFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

}  // namespace quon::handoff
