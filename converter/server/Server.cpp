#include "converter/server/Server.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "converter/convert/ImageEngine.h"
#include "converter/server/BookmarkPage.h"
#include "converter/server/DeviceStats.h"
#include "converter/server/ServerClock.h"
#include "converter/server/ServerLog.h"
#include "converter/server/ServerRun.h"
#include "converter/server/ServerThreads.h"
#include "converter/server/ServerTimeouts.h"
#include "platform/log/Log.h"

namespace quon {
namespace {

struct Lifecycle {
  std::mutex lock;  // one start or stop at a time
  std::shared_ptr<ServerRun> run;
};

// Never destroyed: a program that exits with the server still running must
// not join or tear down its threads during static destruction.
Lifecycle& Current() {
  static NeverDestroyed<Lifecycle> lifecycle;
  return lifecycle.Get();
}

FetchEngineHooks HooksFor(ServerRun& run) {
  FetchEngineHooks hooks;
  // The run outlives its engine's thread (the stop joins it first), so the
  // hooks may hold it by reference; the response threads get a share of it.
  hooks.startResponse = [&run](std::unique_ptr<ServerRequest> request) {
    if (RecordTicket* ticket = TicketOf(*request); ticket != nullptr && ticket->insideEngine) {
      ticket->insideEngine = false;
      Server_counters().insideEngine.fetch_sub(1);
    }
    StartCountedThread(Server_counters().responseThreads,
                       [share = run.shared_from_this(), request = std::move(request)]() mutable {
                         Server_responseThread(std::move(share), std::move(request));
                       });
  };
  hooks.stopRequested = [&run] { return run.stop.load(); };
  hooks.shutdownOpenSockets = [] { OpenSockets_shutdownAll(); };
  return hooks;
}

// Wakes the listener at once and lets it leave; then the engine.
void Halt(ServerRun& run) {
  run.stop.store(true);
  const std::uint64_t one = 1;
  if (run.stopEvent.Get() >= 0) (void)!::write(run.stopEvent.Get(), &one, sizeof one);
  if (run.listener.joinable()) run.listener.join();
  run.engine->Stop();
}

}  // namespace

int Server_start(const char* proxyHost, int proxyPort, std::uint16_t port) {
  Lifecycle& current = Current();
  const std::lock_guard<std::mutex> guard(current.lock);
  if (current.run) return 1;  // already running: the port is ours

  // Pictures fetched from the web are converted with the image library's
  // limits in place. Starting it changes the environment for a moment, so
  // it happens here, before the server has threads that read it (the
  // program has already started it; then this does nothing).
  ImageEngine_initialize(nullptr);

  auto run = std::make_shared<ServerRun>();
  run->settings.authentication = 0;
  Settings_setConverterDefaults(run->settings, port);
  Settings_setUpstreamProxy(run->settings, proxyHost, proxyPort);
  run->startTime = WallClockSeconds();
  run->bookmarkCounter.store(TickCount());
  run->folder = ServerFolder();
  run->stopEvent.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (run->stopEvent.Get() < 0) return 1;

  run->engine = std::make_unique<FetchEngine>(run->settings, HooksFor(*run));
  if (!run->engine->Start()) return 1;
  DeviceStats_init(DeviceFilePath());

  std::promise<bool> listening;
  std::future<bool> ready = listening.get_future();
  run->listener = std::thread(Server_listenerThread, run, std::move(listening));
  if (ready.wait_for(Server_timeouts().start) != std::future_status::ready || !ready.get()) {
    log::Console("server cannot listen\n");
    Halt(*run);
    return 1;
  }
  if (!run->folder.empty()) RemoveStaleBookmarkPages(run->folder);
  log::Console("server ready\n");
  current.run = std::move(run);
  return 0;
}

std::uint16_t Server_port() {
  Lifecycle& current = Current();
  const std::lock_guard<std::mutex> guard(current.lock);
  return current.run ? current.run->port : 0;
}

int Server_stop() {
  Lifecycle& current = Current();
  const std::lock_guard<std::mutex> guard(current.lock);
  std::shared_ptr<ServerRun> run = std::move(current.run);
  if (!run) return 0;
  Halt(*run);
  // Threads still reading, converting or sending were woken by the
  // engine's shutdown of their sockets; give them a bounded time to end.
  WaitForServerThreads(Server_timeouts().stop);
  RetireIdleServerThreads();
  run->stopEvent.Reset();
  DeviceStats_clear();
  return 0;
}

}  // namespace quon
