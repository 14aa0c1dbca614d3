#pragma once
// Drives the fetch engine through its own interface, below the request
// thread: records are posted with one end of a socket pair as their client,
// and the hooks catch what the engine hands on (answered) or frees
// (unanswered). Origins are Python scripts on 127.0.0.1.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "converter/server/FetchEngine.h"
#include "converter/server/ServerSettings.h"
#include "tests/support/ChildProcess.h"

namespace quon::testing {

inline std::string ServerTestFile(const std::string& name) {
  return std::string(QUON_SOURCE_DIR) + "/tests/converter/server/" + name;
}

// The scripted origin of fetch_origin.py (see its header for the query
// language).
class PythonOrigin {
 public:
  explicit PythonOrigin(std::vector<std::string> extra = {}) : process_(Command(std::move(extra))) {
    const std::string line = process_.readLine();
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("origin did not start: " + line);
    port_ = std::stoi(line.substr(5));
  }
  int port() const { return port_; }
  // The path of the next slow answer whose header has gone out (its
  // transfer is under way); empty when none came in `timeout`.
  std::string nextHeld(std::chrono::milliseconds timeout) {
    const std::string line = process_.readLine(timeout);
    return line.rfind("HELD ", 0) == 0 ? line.substr(5) : std::string();
  }
  std::string url(const std::string& pathAndQuery, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
  }

 private:
  static std::vector<std::string> Command(std::vector<std::string> extra) {
    std::vector<std::string> argv = {"/usr/bin/python3", ServerTestFile("fetch_origin.py")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }
  ChildProcess process_;
  int port_ = 0;
};

inline ServerSettings ConverterSettings() {
  ServerSettings settings;
  Settings_setConverterDefaults(settings);
  return settings;
}

class EngineHarness {
 public:
  explicit EngineHarness(const ServerSettings& settings = ConverterSettings(), FetchEngineOptions options = {})
      : settings_(std::make_unique<ServerSettings>()),
        engine_(std::make_unique<FetchEngine>(CopyOf(*settings_, settings), Hooks(), std::move(options))) {
    if (!engine_->Start()) throw std::runtime_error("engine did not start");
  }
  ~EngineHarness() { engine_->Stop(); }

  // A record as the request thread leaves it, with a live client socket.
  std::unique_ptr<ServerRequest> record(const std::string& address) {
    auto r = std::make_unique<ServerRequest>();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
    r->socket.Reset(pair[0]);
    const std::lock_guard<std::mutex> guard(lock_);
    peers_.emplace_back(pair[1]);
    r->address = address;
    return r;
  }

  bool post(std::unique_ptr<ServerRequest> r) { return engine_->Post(r); }

  // The record handed on for an answer, or null when none came in time.
  std::unique_ptr<ServerRequest> next(std::chrono::seconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> wait(lock_);
    if (!changed_.wait_for(wait, timeout, [this] { return !answered_.empty(); })) return nullptr;
    auto r = std::move(answered_.front());
    answered_.pop_front();
    return r;
  }

  std::unique_ptr<ServerRequest> fetch(std::unique_ptr<ServerRequest> r) {
    if (!post(std::move(r))) return nullptr;
    return next();
  }
  std::unique_ptr<ServerRequest> fetch(const std::string& address) { return fetch(record(address)); }

  FetchEngine& engine() { return *engine_; }
  void setStopFlag(bool on) { stopFlag_ = on; }
  int freedCount() const { return freed_.load(); }
  int socketShutdowns() const { return shutdowns_.load(); }
  std::size_t answeredWaiting() {
    const std::lock_guard<std::mutex> guard(lock_);
    return answered_.size();
  }

 private:
  static const ServerSettings& CopyOf(ServerSettings& slot, const ServerSettings& from) {
    slot.clientPatterns = from.clientPatterns;
    slot.urlPrefixes = from.urlPrefixes;
    slot.httpCache = from.httpCache;
    slot.proxyHost = from.proxyHost;
    slot.proxyPort = from.proxyPort;
    slot.authentication = from.authentication;
    return slot;
  }

  FetchEngineHooks Hooks() {
    FetchEngineHooks hooks;
    hooks.startResponse = [this](std::unique_ptr<ServerRequest> r) {
      FinishFetch(*r);
      {
        const std::lock_guard<std::mutex> guard(lock_);
        answered_.push_back(std::move(r));
      }
      changed_.notify_all();
    };
    hooks.stopRequested = [this] { return stopFlag_.load(); };
    hooks.shutdownOpenSockets = [this] { ++shutdowns_; };
    hooks.freeRequest = [this](std::unique_ptr<ServerRequest> r) {
      r.reset();
      ++freed_;
    };
    return hooks;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<ServerRequest>> answered_;
  std::vector<net::UniqueFd> peers_;
  std::atomic<bool> stopFlag_{false};
  std::atomic<int> freed_{0};
  std::atomic<int> shutdowns_{0};
  std::unique_ptr<ServerSettings> settings_;
  std::unique_ptr<FetchEngine> engine_;
};

// A text as one query value of the scripted origin (its ':' '/' '?' '&' '='
// and '%' written as %XX), e.g. a redirect's Location.
inline std::string QueryValue(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == ':' || c == '/' || c == '?' || c == '&' || c == '=' || c == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string OutputText(const ServerRequest& r) { return std::string(r.output.begin(), r.output.end()); }

}  // namespace quon::testing
