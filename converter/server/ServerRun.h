#pragma once
// One run of the server, from Server_start to Server_stop. Every thread of
// the run holds it, so whatever outlives a stop's bounded wait still finds
// its settings and engine.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "converter/server/FetchEngine.h"
#include "converter/server/RequestPool.h"
#include "converter/server/ServerRequest.h"
#include "converter/server/ServerSettings.h"
#include "converter/server/UserList.h"

namespace quon {

struct ServerRun : std::enable_shared_from_this<ServerRun> {
  ServerSettings settings;
  std::unique_ptr<FetchEngine> engine;
  // The users that proxy authentication has seen (authentication on only).
  UserList users;
  std::filesystem::path folder;
  std::int64_t startTime = 0;
  // The port it listens on, set by the listener before it says it is ready.
  std::uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> bookmarkCounter{0};
  // Written once at a stop, so the listener wakes at once.
  net::UniqueFd stopEvent;
  std::thread listener;
  RequestPool requests;
};

// The thread bodies. Each takes over what it is given and frees the record
// in every case.
void Server_listenerThread(std::shared_ptr<ServerRun> run, std::promise<bool> ready);
// A request thread's work on a request whose whole header lines were read.
void Server_requestThread(ServerRun& run, std::unique_ptr<ServerRequest> request, std::vector<std::string> lines);
void Server_responseThread(std::shared_ptr<ServerRun> run, std::unique_ptr<ServerRequest> request);

// The response thread's work without the thread: answers a fetched record
// on its socket, logs the answer and frees the record.
void Server_answer(std::unique_ptr<ServerRequest> request, const ServerSettings& settings);

}  // namespace quon
