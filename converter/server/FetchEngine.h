#pragma once
// The fetch engine: one thread that owns libcurl's multi handle and every
// transfer on it, the HTML streams of pages it converts as they arrive and
// the local-file reader. Request threads only post records to it; when a
// fetch is through the after-filter, the engine hands the record to the rest
// of the server to be answered (a page that came whole still to convert:
// FinishFetch).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "converter/server/ServerRequest.h"
#include "converter/server/ServerSettings.h"

namespace quon {

// What the engine needs from the rest of the server. Each hook is called on
// the engine thread.
struct FetchEngineHooks {
  // A record through the after-filter (status, kind, length and
  // last-modified set): start its response thread.
  std::function<void(std::unique_ptr<ServerRequest>)> startResponse;
  // The server's stop flag; a record finished while it is set is freed
  // without an answer.
  std::function<bool()> stopRequested;
  // At the engine's stop: shut down (SHUT_RDWR, never close) every socket of
  // the open-socket list, under its lock, to wake blocked readers and writers.
  std::function<void()> shutdownOpenSockets;
  // Frees a record the engine ends without an answer (stop, stop flag, a
  // client that cannot be written to). Empty: the record is just destroyed.
  std::function<void(std::unique_ptr<ServerRequest>)> freeRequest;
};

// Limits of every fetch; the defaults are the server's. Tests shrink them.
struct FetchEngineOptions {
  // Raw body bytes a fetch may bring; one more ends it with status -1.
  std::size_t maxBodyBytes = ServerRequest::kMaxOutputBytes;
  long connectTimeoutMs = 25000;
  // A transfer that moves less than 1 byte/s for this long ends with -905.
  long lowSpeedSeconds = 25;
  // Whole-fetch limit (0: none), so a trickling origin cannot hold a record.
  long maxFetchSeconds = 300;
  // Extra certificates to trust for https (a file of PEM certificates);
  // empty: the system's store only. Verification is never switched off.
  std::string caFile;
  // "user:password" sent (basic) when the proxy of an https tunnel asks for
  // credentials with 407; empty: the fetch ends with -407.
  std::string proxyCredentials;
  // HTML pages of up to this many bytes are held whole and converted by the
  // thread that answers them; larger ones are converted on the engine as
  // they arrive. A page's record is often complete well before its end, and
  // a held page is read to its end, so large pages keep their transfers cut
  // short. 0: every page is converted as it arrives.
  std::size_t heldPageBytes = 128 * 1024;
};

class FetchEngine {
 public:
  // The settings must outlive the engine (proxy host and port, access rules).
  FetchEngine(const ServerSettings& settings, FetchEngineHooks hooks, FetchEngineOptions options = {});
  ~FetchEngine();  // stops and joins when still running
  FetchEngine(const FetchEngine&) = delete;
  FetchEngine& operator=(const FetchEngine&) = delete;

  // Starts the thread and waits until its set-up is done ("www engine
  // ready!"). False when the set-up failed; nothing is left running then.
  bool Start();
  // Queues a record to be fetched and wakes the engine. False once the
  // engine has stopped: the record comes back unanswered to the caller,
  // who frees it.
  bool Post(std::unique_ptr<ServerRequest>& request);
  // Stops the engine: running transfers and queued records are freed
  // without an answer, the open sockets are shut down, the thread is joined.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Completes a record the engine handed on: a page it left whole is converted
// and the record gets its final output, kind and status. Call before reading
// them; does nothing the second time. Runs on the thread that answers.
void FinishFetch(ServerRequest& request);

// What the response thread does to a fetched document before answering it
// (FinishFetch first):
// images to handheld image databases, plain text to hypertext, signatures of
// ready-made handheld databases. Runs on the response thread, never on the
// engine's.
void ConvertForAnswer(ServerRequest& request, const ServerSettings& settings);

}  // namespace quon
