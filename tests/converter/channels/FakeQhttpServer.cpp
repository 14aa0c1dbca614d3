/*
 * Runs a loopback server for the client tests. One accept thread hands each connection to a thread
 * of its own, which reads a request up to its blank line, records it and answers from the table
 * filled by Set and SetDefault. The tables, counters and thread list share mutex_, and requestsCv_
 * wakes WaitForRequests after each recorded request. An answer can be held by a Gate, delayed, cut
 * after its header, withheld or left open, and open_ counts a connection from its recorded request
 * until the client closes it. Every loop polls in 20 ms steps and checks stop_, so the destructor
 * ends all threads by setting stop_ and joining them.
 */
#include "FakeQhttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace quon::testing {
namespace {

// Every line of this protocol ends with these two bytes, and a header ends with them twice; Serve
// searches for that doubled form.
constexpr std::string_view kLineEnd = "\n\r";

// Appends the low 16 bits, most significant byte first, so any higher bits of v are dropped;
// 0x1234 appends 0x12 then 0x34.
void Put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
// Big-endian as well: 0x01020304 appends the bytes 01 02 03 04.
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xFFFF);
}

// Any code not listed gets the text "STATUS", so 500 goes out as "HTTP/1.1 500 STATUS".
std::string StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 304: return "NOTMODIFIED";
    case 401: return "UNAUTHORIZED";
    case 404: return "NOTFOUND";
    case 408: return "DISALLOWED";
    default: return "STATUS";
  }
}

// send may write only part of the buffer, so the loop repeats until every byte is out.
// MSG_NOSIGNAL turns a client that has already closed into a failed send instead of a SIGPIPE that
// would end the test process. Returns false on an error or a zero-byte send.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// The flag is set under the lock but waiters are woken after it is released, so they can take the
// lock at once.
void Gate::Open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  cv_.notify_all();
}

bool Gate::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

// Waits in 20 ms steps because the server's destructor only sets stop, without notifying cv_. The
// result is open_ itself, so false means stop ended the wait while the gate was still shut.
// waiting_ lets a test see that an answer is being held before it opens the gate.
bool Gate::Wait(const std::atomic<bool>& stop) const {
  std::unique_lock lock(mutex_);
  ++waiting_;
  while (!open_ && !stop.load()) cv_.wait_for(lock, std::chrono::milliseconds(20));
  --waiting_;
  return open_;
}

int Gate::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

// Builds only the status line and header. Serve sends the body separately, so closeAfterHeaders
// can leave it out. With status 200, the default type and body "abc", the result is "HTTP/1.1 200
// OK\n\rContent-Type: text/x-qhtml\n\rContent-Length: 3\n\r\n\r".
std::string AnswerBytes(const FakeAnswer& answer) {
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + StatusText(answer.status);
  out += kLineEnd;
  if (!answer.type.empty()) out.append("Content-Type: ").append(answer.type).append(kLineEnd);
  const std::int64_t length = answer.announcedLength.value_or(static_cast<std::int64_t>(answer.body.size()));
  // Any negative announced length, such as -1 or -5, leaves out the Content-Length line. A
  // non-negative one is sent even if it differs from the body size.
  if (length >= 0) out.append("Content-Length: ").append(std::to_string(length)).append(kLineEnd);
  out += kLineEnd;
  return out;
}

// For links {"a"} the link section is 2 count bytes, 6 entry bytes, "a\0" and two NULs, 12 bytes
// in all. That is already even, so the length field holds 16.
std::string HypertextBody(const std::vector<std::string>& links, const std::string& text) {
  std::string linkSection;
  Put16(linkSection, static_cast<std::uint32_t>(links.size()));
  for (std::size_t i = 0; i < links.size(); ++i) {
    Put32(linkSection, static_cast<std::uint32_t>(i));
    Put16(linkSection, 1);
  }
  for (const auto& l : links) linkSection.append(l).push_back('\0');
  linkSection.append(2, '\0');  // empty base and title
  if (linkSection.size() % 2 != 0) linkSection.push_back('\0');
  std::string body;
  Put16(body, 1);
  Put32(body, static_cast<std::uint32_t>(linkSection.size() + 4));
  body += linkSection;
  Put16(body, 0);  // no anchors
  Put16(body, 0);  // no controls
  Put32(body, static_cast<std::uint32_t>(text.size() + 1));
  body.append(text).push_back('\0');
  return body;
}

// With no areas the block stays empty and its length field is 0. Otherwise each area i gets four
// 16-bit values, 10*i through 10*i+3 (area 1 gets 10, 11, 12, 13), followed by the area strings,
// each ending in a NUL.
std::string ImageMapBody(const std::vector<std::string>& areas, const std::string& imageUrl) {
  std::string block;
  if (!areas.empty()) {
    Put16(block, static_cast<std::uint32_t>(areas.size()));
    for (std::size_t i = 0; i < areas.size(); ++i) {
      for (int k = 0; k < 4; ++k) Put16(block, static_cast<std::uint32_t>(10 * i + k));
    }
    for (const auto& a : areas) block.append(a).push_back('\0');
  }
  std::string body;
  Put16(body, 1);
  Put32(body, static_cast<std::uint32_t>(block.size()));
  body += block;
  Put32(body, static_cast<std::uint32_t>(imageUrl.size() + 1));
  body.append(imageUrl).push_back('\0');
  return body;
}

// A server created without SetDefault answers any unknown address with 404 and no Content-Type
// line.
FakeQhttpServer::FakeQhttpServer() {
  default_.status = 404;
  default_.type.clear();
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port field is still zero, so bind lets the kernel pick a free port, and getsockname then
  // reads back the one it chose.
  socklen_t length = sizeof address;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 128) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("bind");
  }
  port_ = ntohs(address.sin_port);
  // The thread is started last, after port_ and the socket are ready, because AcceptLoop uses
  // listenFd_ at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The acceptor is joined first, so no new thread can be added to connections_ while that list is
// being joined. Each Serve thread and each Gate wait sees stop_ within 20 ms.
FakeQhttpServer::~FakeQhttpServer() {
  stop_ = true;
  acceptor_.join();
  for (auto& t : connections_) t.join();
  ::close(listenFd_);
}

void FakeQhttpServer::Set(const std::string& url, FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[url] = std::move(answer);
}

void FakeQhttpServer::SetDefault(FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  default_ = std::move(answer);
}

// Uses find, so asking about an address that was never requested adds no entry to counts_.
int FakeQhttpServer::Requests(const std::string& url) const {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(url);
  return it == counts_.end() ? 0 : it->second;
}

// raw_ gets one entry per request that reached its blank line. Connections that closed before that
// are not counted.
int FakeQhttpServer::TotalRequests() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(raw_.size());
}

std::vector<std::string> FakeQhttpServer::RawRequests() const {
  std::lock_guard lock(mutex_);
  return raw_;
}

std::vector<std::string> FakeQhttpServer::RequestedUrls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

// The predicate runs under mutex_, and Serve notifies after each recorded request. At the timeout
// the result is the predicate's last value.
bool FakeQhttpServer::WaitForRequests(const std::string& url, int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return requestsCv_.wait_for(lock, timeout, [&] {
    const auto it = counts_.find(url);
    return it != counts_.end() && it->second >= count;
  });
}

// Polls every 5 ms rather than waiting on a condition variable, because open_ is an atomic changed
// outside mutex_.
bool FakeQhttpServer::WaitForAllClosed(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (open_.load() != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void FakeQhttpServer::AcceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 20 ms poll lets the loop see stop_ even when no client ever connects; a failed accept is
    // skipped.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void FakeQhttpServer::Serve(int fd) {
  std::string request;
  bool complete = false;
  while (!stop_ && !complete) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
    // Bytes after the terminator are cut off, so a client that pipelines a second request on the
    // same connection gets it ignored.
    if (const std::size_t end = request.find("\n\r\n\r"); end != std::string::npos) {
      request.resize(end + 4);
      complete = true;
    }
  }
  // If stop_ was set or the client closed before the blank line, complete stays false: nothing is
  // recorded, nothing is sent, and open_ is left alone.
  FakeAnswer answer;
  if (complete) {
    std::string url;
    // A request that is not a GET is recorded under the empty address.
    if (request.starts_with("GET ")) {
      const std::size_t end = request.find(' ', 4);
      url = request.substr(4, end == std::string::npos ? std::string::npos : end - 4);
    }
    {
      std::lock_guard lock(mutex_);
      raw_.push_back(request);
      urls_.push_back(url);
      ++counts_[url];
      // As with a real server, the fragment never reaches the origin: an
      // address without an answer of its own gets its page's.
      auto it = answers_.find(url);
      if (it == answers_.end()) it = answers_.find(url.substr(0, url.find('#')));
      answer = it != answers_.end() ? it->second : default_;
      // open_ is raised inside the same locked step that records the request, so a test that sees
      // the request counted also sees the connection counted as open.
      ++open_;
    }
    requestsCv_.notify_all();
    bool go = true;
    if (answer.gate) go = answer.gate->Wait(stop_);
    // Waits in 10 ms steps so stop_ can end it early. A delayMs of 25 sleeps at 0, 10 and 20,
    // about 30 ms in all.
    for (int waited = 0; go && waited < answer.delayMs && !stop_; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (go && !stop_ && !answer.neverAnswer) {
      if (!answer.raw.empty()) {
        SendAll(fd, answer.raw);
      } else {
        SendAll(fd, AnswerBytes(answer));
        if (!answer.closeAfterHeaders) SendAll(fd, answer.body);
      }
      // A client waiting for more than was sent sees the end at once.
      if (!answer.keepOpen) ::shutdown(fd, SHUT_WR);
    }
    // The connection counts as open until the client lets go of it.
    while (!stop_ && !answer.closeAfterHeaders) {
      // A closeAfterHeaders answer skips this loop and closes at once. neverAnswer and keepOpen
      // answers stay here until the client closes or stop_ is set.
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[256];
      // recv returns 0 once the client has closed its side, which ends the wait.
      if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
  }
  ::close(fd);
  // Lowered only after close, so WaitForAllClosed cannot return while this descriptor is still
  // open.
  if (complete) --open_;
}

}  // namespace quon::testing
