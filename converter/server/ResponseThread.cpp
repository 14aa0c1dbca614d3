// The response thread: answers one fetched record (not modified, the
// converted document, or why there is none), logs the answer and frees the
// record. It never touches curl.
#include <cinttypes>

#include "converter/server/QhttpAnswer.h"
#include "converter/server/ServerClock.h"
#include "converter/server/ServerLog.h"
#include "converter/server/ServerRun.h"
#include "converter/server/ServerSocketIo.h"
#include "converter/server/ServerTimeouts.h"
#include "platform/log/Log.h"
#include "platform/net/Tcp.h"

namespace quon {
namespace {

void PrintDelivery(const ServerRequest& r, std::string_view type) {
  log::Console("HTTP server delivered data successfully\n");
  // A negative contentLength stands for a length the origin never stated.
  if (r.contentLength >= 0) {
    log::ConsoleF("content length was %" PRId64 " bytes, converted to %zu bytes\n", r.contentLength, r.output.size());
  } else {
    log::ConsoleF("content length was unknown, converted to %zu bytes\n", r.output.size());
  }
  log::ConsoleF("content type converted to %.*s\n", static_cast<int>(type.size()), type.data());
}

}  // namespace

void Server_answer(std::unique_ptr<ServerRequest> request, const ServerSettings& settings) {
  ServerRequest& r = *request;
  FinishFetch(r);
  const ServerTimeouts& timeouts = Server_timeouts();
  const int fd = r.socket.Get();

  QhttpAnswer answer;
  // A not-modified answer skips conversion and carries no body.
  if (IsNotModified(r)) {
    log::Console("Client cache hit\n");
    answer = QhttpAnswer::kNotModified;
  } else {
    // Conversion runs only for a positive status with fetched bytes; AnswerFor then picks the
    // answer from the record as it stands.
    if (r.status > 0 && !r.output.empty()) ConvertForAnswer(r, settings);
    answer = AnswerFor(r);
  }

  std::string head;
  std::span<const std::uint8_t> body;
  // Only a document answer carries a body and its length; every other answer carries the realm
  // instead, which a kUnauthorized answer needs.
  if (answer == QhttpAnswer::kDocument) {
    head = formatAnswer(answer, r.lineEnd, r.contentKind, {}, r.output.size());
    body = r.output;
    PrintDelivery(r, AnswerContentType(r.contentKind));
  } else {
    if (answer != QhttpAnswer::kNotModified) log::Console("HTTP server could not deliver data\n");
    if (answer == QhttpAnswer::kUnauthorized) log::Console("Authentication needed\n");
    head = formatAnswer(answer, r.lineEnd, r.contentKind, r.realm);
  }

  const std::size_t sent = SendAnswer(fd, head, body, timeouts.answerSend);
  // Fewer bytes than the head means the client got no usable answer, so no answer line is logged
  // at all.
  if (sent < head.size()) {
    log::Console("sending of response header failed\n");
    request.reset();
    log::Console("connection closed\n");
    return;
  }
  // The head went out but the body was cut short: the answer is logged with bodyFailed set.
  if (sent < head.size() + body.size()) {
    log::Console("sending of response entity failed\n");
    Log_answer(r.address, r.status, true);
    request.reset();
    log::Console("connection closed\n");
    return;
  }
  if (answer == QhttpAnswer::kDocument) log::ConsoleF("entity succesfully transferred (%zu bytes)\n", body.size());
  log::ConsoleF("%i ms forwarding delay\n", static_cast<int>(TickCount() - r.forwardTime));

  // Reached only after every byte was sent, before the answer is logged and the record, with its
  // socket, is freed.
  net::ShutdownAndDrain(fd, timeouts.answerDrain);
  Log_answer(r.address, r.status, false);
  request.reset();
  log::Console("connection closed\n");
}

// The shared run keeps its settings alive for the whole answer, even while the server stops.
void Server_responseThread(std::shared_ptr<ServerRun> run, std::unique_ptr<ServerRequest> request) {
  Server_answer(std::move(request), run->settings);
}

}  // namespace quon
