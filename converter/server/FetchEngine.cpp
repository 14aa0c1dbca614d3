#include "converter/server/FetchEngine.h"

// Placeholder until the libcurl engine lands: every posted record is answered
// as a failed fetch (status -1, "nothing delivered").
namespace quon {

struct FetchEngine::State {
  const ServerSettings& settings;
  FetchEngineHooks hooks;
  bool running = false;
};

FetchEngine::FetchEngine(const ServerSettings& settings, FetchEngineHooks hooks, FetchEngineOptions)
    : state_(std::make_unique<State>(State{settings, std::move(hooks)})) {}

FetchEngine::~FetchEngine() { stop(); }

bool FetchEngine::start() {
  state_->running = true;
  return true;
}

bool FetchEngine::post(std::unique_ptr<ServerRequest>& request) {
  if (!state_->running) return false;
  request->status = -1;
  if (state_->hooks.stopRequested && state_->hooks.stopRequested()) {
    request.reset();
    return true;
  }
  state_->hooks.startResponse(std::move(request));
  return true;
}

void FetchEngine::stop() {
  if (!state_->running) return;
  state_->running = false;
  if (state_->hooks.shutdownOpenSockets) state_->hooks.shutdownOpenSockets();
}

void ConvertForAnswer(ServerRequest&, const ServerSettings&) {}

}  // namespace quon
