#pragma once
// Requests whose whole header has arrived wait here for a request thread: at
// most kMaxRequestThreads run at once and the rest wait in the order they
// came. No request thread ever waits for a client's bytes.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "converter/server/ServerRequest.h"

namespace quon {

struct ServerRun;

struct ReadRequest {
  std::unique_ptr<ServerRequest> record;
  std::vector<std::string> lines;  // the whole header lines, the request line first
};

class RequestPool {
 public:
  // Takes a request for a request thread of `run`, which owns this pool. A
  // request that no thread can take is dropped (its connection closes).
  void Submit(const std::shared_ptr<ServerRun>& run, ReadRequest request);

 private:
  void Serve(const std::shared_ptr<ServerRun>& run, ReadRequest request);

  std::mutex lock_;
  std::deque<ReadRequest> waiting_;
  int running_ = 0;
};

}  // namespace quon
