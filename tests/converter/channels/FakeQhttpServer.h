#pragma once
// A QHTTP server for tests: listens on 127.0.0.1 (a free port), records each
// request's raw bytes up to its blank line "\n\r\n\r", and answers from a
// table of addresses. It counts requests per address (a link probe and a
// fetch look alike: two requests for one address mean it was fetched) and
// the connections a client holds open. Everything stops with the object.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quon::testing {

// A latch: answers held behind it go out once it opens.
class Gate {
 public:
  void Open();
  bool IsOpen() const;
  // Waits until open or `stop` is set; true when open.
  bool Wait(const std::atomic<bool>& stop) const;
  // How many answers wait behind the gate now.
  int Waiting() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool open_ = false;
  mutable int waiting_ = 0;
};

struct FakeAnswer {
  int status = 200;
  std::string type = "text/x-qhtml";  // empty: no Content-Type line
  std::string body;
  std::optional<std::int64_t> announcedLength;  // default: the body's size; -1: no Content-Length line
  std::string raw;                     // when set, these bytes are sent instead
  std::shared_ptr<Gate> gate;          // hold the answer until the gate opens
  int delayMs = 0;
  bool closeAfterHeaders = false;      // send the header only, then close
  bool neverAnswer = false;            // keep the connection without a byte
  bool keepOpen = false;               // after the answer, neither send nor close
};

class FakeQhttpServer {
 public:
  FakeQhttpServer();
  ~FakeQhttpServer();
  FakeQhttpServer(const FakeQhttpServer&) = delete;
  FakeQhttpServer& operator=(const FakeQhttpServer&) = delete;

  int port() const { return port_; }

  // The answer for an address (as it arrives in the GET line; one with a
  // fragment and no answer of its own gets the answer without it).
  void Set(const std::string& url, FakeAnswer answer);
  // The answer for addresses without their own (a 404 until set).
  void SetDefault(FakeAnswer answer);

  int Requests(const std::string& url) const;
  int TotalRequests() const;
  std::vector<std::string> RawRequests() const;
  std::vector<std::string> RequestedUrls() const;  // in arrival order
  // Connections from their request until the client closes them.
  int OpenConnections() const { return open_.load(); }
  // Waits until the client has closed every connection.
  bool WaitForAllClosed(std::chrono::milliseconds timeout) const;
  // Waits until `url` was requested `count` times (false after `timeout`).
  bool WaitForRequests(const std::string& url, int count, std::chrono::milliseconds timeout) const;

 private:
  void AcceptLoop();
  void Serve(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> open_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable requestsCv_;
  std::map<std::string, FakeAnswer> answers_;
  FakeAnswer default_;
  std::map<std::string, int> counts_;
  std::vector<std::string> raw_;
  std::vector<std::string> urls_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// An answer of the server's form ("HTTP/1.1 <status> <text>\n\r" lines).
std::string AnswerBytes(const FakeAnswer& answer);

// Received content of a hypertext (links and text) and of an image map
// (areas and image URL), laid out as the server sends them.
std::string HypertextBody(const std::vector<std::string>& links, const std::string& text = "text");
std::string ImageMapBody(const std::vector<std::string>& areas, const std::string& imageUrl);

}  // namespace quon::testing
