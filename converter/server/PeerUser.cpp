/*
 * Finds the user id that owns the far end of a loopback IPv4 TCP connection. PeerUser reads both
 * endpoints of the socket, asks the kernel's sock_diag interface over netlink for the socket with
 * those endpoints swapped, and falls back to scanning the /proc TCP table with PeerUserInTable
 * only when that question could not be sent or answered. A definite "no such socket" from the
 * kernel is final and gives nullopt without the fallback.
 */
#include "converter/server/PeerUser.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "converter/server/ServerRequest.h"
#include "platform/fs/ReadFile.h"

namespace quon {
namespace {

constexpr int kAnswerWaitMs = 1000;

// What the kernel's socket table says about one socket.
struct DiagAnswer {
  bool asked = false;  // false: the table could not be asked at all
  std::optional<uid_t> owner;
};

DiagAnswer AskSocketTable(const sockaddr_in& peer, const sockaddr_in& local) {
  // The peer's socket seen from its side: its address is our peer's, the
  // remote one is ours. An exact lookup, not a dump of every socket.
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  // All states are asked for, so the peer is found whatever state its socket is in.
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = peer.sin_port;
  message.request.id.idiag_dport = local.sin_port;
  message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  // With no cookie the kernel matches on the two addresses and ports alone.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  const net::UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (diag.Get() < 0 || ::sendto(diag.Get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                                 sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
    return {};
  }
  pollfd wait{diag.Get(), POLLIN, 0};
  // Waits at most kAnswerWaitMs, one second; a timeout or poll error counts as not asked, so
  // PeerUser falls back to the table.
  if (::poll(&wait, 1, kAnswerWaitMs) <= 0) return {};
  alignas(nlmsghdr) char answer[8192];
  const ssize_t n = ::recv(diag.Get(), answer, sizeof answer, 0);
  if (n < static_cast<ssize_t>(sizeof(nlmsghdr))) return {};
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  // Only the first message of the reply is read, and it must fit within the n bytes received.
  if (!NLMSG_OK(header, static_cast<unsigned>(n))) return {};
  if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
    nlmsgerr error;
    std::memcpy(&error, NLMSG_DATA(header), sizeof error);
    // No such socket: asked, and the answer is nobody.
    if (error.error == -ENOENT) return {true, std::nullopt};
    // Any other kernel error also counts as not asked.
    return {};
  }
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return {};
  inet_diag_msg found;
  std::memcpy(&found, NLMSG_DATA(header), sizeof found);
  // idiag_uid is the owner of the matched socket, which is the peer's because its source was set
  // to the peer's address.
  return {true, found.idiag_uid};
}

// Splits at runs of spaces and tabs, the separators between the columns of a /proc TCP table row.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

template <class T>
bool Parse(std::string_view text, T& value, int base) {
  // Succeeds only when the whole text is a number in that base and fits T: "12x" and "" fail, and
  // so does a port above FFFF.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "0100007F:D3A4": the address is the 32-bit word the kernel keeps in
// network order, printed as a number; the port is in host order.
bool SameEndpoint(std::string_view text, const sockaddr_in& address) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::uint32_t host = 0;
  std::uint16_t port = 0;
  // The address column is compared with the stored s_addr word as it is, and the port after ntohs;
  // in the example, D3A4 is port 54180.
  return Parse(text.substr(0, colon), host, 16) && Parse(text.substr(colon + 1), port, 16) &&
         host == address.sin_addr.s_addr && port == ntohs(address.sin_port);
}

}  // namespace

std::optional<uid_t> PeerUserInTable(std::string_view table, const sockaddr_in& peer, const sockaddr_in& local) {
  // Column indexes in a table row: local_address is 1, rem_address 2 and uid 7.
  constexpr std::size_t kLocal = 1, kRemote = 2, kUid = 7;
  while (!table.empty()) {
    const std::size_t end = std::min(table.find('\n'), table.size());
    const auto words = Words(table.substr(0, end));
    table.remove_prefix(std::min(end + 1, table.size()));
    // The heading row and short rows fail these checks and are skipped; a row matches only when
    // its own address is the peer's and its remote address is ours.
    if (words.size() <= kUid || !SameEndpoint(words[kLocal], peer) || !SameEndpoint(words[kRemote], local)) continue;
    uid_t uid = 0;
    // A matching row whose uid is not a decimal number ends the search with nullopt, without
    // trying later rows.
    if (!Parse(words[kUid], uid, 10)) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

std::optional<uid_t> PeerUser(int fd) {
  sockaddr_in peer{}, local{};
  socklen_t length = sizeof peer;
  // Only IPv4 peers are looked up; a socket of any other family gives nullopt.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) {
    return std::nullopt;
  }
  length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  const DiagAnswer answer = AskSocketTable(peer, local);
  if (answer.asked) return answer.owner;
  // 64 << 20 is 64 MiB; a nonzero result from the capped read gives nullopt.
  constexpr std::uintmax_t kMaxTableBytes = 64 << 20;
  std::string table;
  if (fs::ReadFileCapped("/proc/self/net/tcp", kMaxTableBytes, table) != 0) return std::nullopt;
  return PeerUserInTable(table, peer, local);
}

}  // namespace quon
