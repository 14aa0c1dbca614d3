// The request thread: parses one QHTTP request whose header the listener has
// read, refuses what must not be fetched, makes the bookmark page when no
// address was asked for, and posts the record to the fetch engine.
#include <sys/socket.h>
#include <unistd.h>

#include "converter/server/BookmarkPage.h"
#include "converter/server/DeviceStats.h"
#include "converter/server/PeerUser.h"
#include "converter/server/ProxyAuthentication.h"
#include "converter/server/QhttpAnswer.h"
#include "converter/server/QhttpRequest.h"
#include "converter/server/ServerAccessRules.h"
#include "converter/server/ServerClock.h"
#include "converter/server/ServerLog.h"
#include "converter/server/ServerRun.h"
#include "converter/server/ServerSocketIo.h"
#include "converter/server/ServerThreads.h"
#include "converter/server/ServerTimeouts.h"
#include "platform/log/Log.h"

namespace quon {
namespace {

// Shortest address that is fetched; anything shorter gets the bookmark page.
constexpr std::size_t kMinAddressLength = 6;

// Sends a refusal and frees the record. The header was read to its end, so
// closing leaves nothing unread that could turn the close into a reset.
void Refuse(std::unique_ptr<ServerRequest> request, QhttpAnswer answer, std::string_view why) {
  SendAnswer(request->socket.Get(), formatAnswer(answer, request->lineEnd), {}, Server_timeouts().answerSend);
  ::shutdown(request->socket.Get(), SHUT_WR);
  request.reset();
  log::Console(why);
}

void LogRequest(const ServerRequest& r, std::int32_t ifModifiedSinceAge, std::int64_t now) {
  const std::string user = r.proxyCredentials.empty() ? std::string() : Server_proxyCredentials(r.proxyCredentials).name;
  Log_request("Url: \"%s\"    Name: %s    Viewer: %s    Color: %u    IM: %u    Date: %s",
              EscapeLogText(r.address).c_str(), EscapeLogText(user).c_str(), FormatVersion(r.viewerVersion).c_str(),
              static_cast<unsigned>(r.colourDepthMask), static_cast<unsigned>(ifModifiedSinceAge),
              LocalTimeText(now).c_str());
}

// Turns the record into a request for its user's bookmark page.
bool PrepareBookmarkPage(ServerRun& run, ServerRequest& r, std::int64_t now) {
  std::string user(kDefaultUser);
  if (!r.proxyCredentials.empty()) {
    const ProxyUser proxyUser = Server_proxyCredentials(r.proxyCredentials);
    if (!proxyUser.name.empty()) user = proxyUser.name;
  }
  const std::optional<BookmarkPage> page = CreateBookmarkPage(run.folder, run.bookmarkCounter, user, now);
  if (!page) return false;
  if (RecordTicket* ticket = TicketOf(r)) ticket->bookmarkFile = page->file;
  r.bookmarkFile = page->file.string();
  r.address = page->address;
  return true;
}

}  // namespace

void Server_requestThread(ServerRun& run, std::unique_ptr<ServerRequest> request, std::vector<std::string> lines) {
  // Another account on this machine must not use the server: it would
  // fetch this user's local files for it.
  if (PeerUser(request->socket.Get()) != ::geteuid()) {
    log::Console("qhttp connection refused\n");
    request.reset();
    return;
  }
  log::Console("\nnew request at " + LocalTimeText(WallClockSeconds()) + "\n");

  const std::int64_t now = WallClockSeconds();
  ParsedRequest parsed = parseQhttpRequest(lines, now, run.port);
  log::Console(parsed.console);
  if (parsed.fromWebPage || parsed.nulInAddress) {
    request->lineEnd = parsed.lineEnd;
    Refuse(std::move(request), QhttpAnswer::kDisallowed, "access of URL not allowed\n");
    return;
  }
  const std::int32_t ifModifiedSinceAge = parsed.ifModifiedSinceAge;
  parsed.MoveInto(*request);
  ServerRequest& r = *request;

  const ServerSettings& settings = run.settings;
  if (settings.requestLog != 0) LogRequest(r, ifModifiedSinceAge, now);
  if (settings.authentication != 0) {
    std::string console;
    const auto refusal = Server_proxyAuthentication(r, run.users, run.folder / "quonuserlist", now, console);
    log::Console(console);
    if (refusal) {
      Refuse(std::move(request), *refusal, "connection closed\n");
      return;
    }
  }
  DeviceStats_count(r.deviceId, r.clientAddress.sin_addr, now);

  if (r.address.size() < kMinAddressLength) {
    if (!PrepareBookmarkPage(run, r, now)) {
      Refuse(std::move(request), QhttpAnswer::kNotFound, "bookmark page could not be written\n");
      return;
    }
  } else if (Settings_checkURL(settings, r.address) == 0) {
    Refuse(std::move(request), QhttpAnswer::kDisallowed, "access of URL not allowed\n");
    return;
  }

  log::Console("forwarding request to HTTP server ...\n");
  r.forwardTime = TickCount();
  if (RecordTicket* ticket = TicketOf(r)) {
    ticket->insideEngine = true;
    Server_counters().insideEngine.fetch_add(1);
  }
  if (!run.engine->Post(request)) request.reset();
}

}  // namespace quon
