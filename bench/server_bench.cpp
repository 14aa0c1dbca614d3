// The built-in server against libcurl alone: a local origin serves the pages
// of 2 KB or more of the pinned manuals (bench/workloads/ManualFolders.h, so
// that other installed documentation never changes the figures); 8 QHTTP
// clients fetch them all through the server (every answer checked: a
// hypertext record of the announced length), and libcurl's multi interface
// fetches the same pages straight from the origin with 8 transfers at a time. Prints pages/s and MB/s of both and
// their ratio. MB/s counts the bytes each side received: pages for libcurl,
// hypertext records (much smaller) for the QHTTP clients.
//   server_bench [--engine]   --engine: post to the fetch engine directly
//                             (no listener), for comparison
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/workloads/ManualFolders.h"
#include "bench/workloads/ServerWorkload.h"
#include "converter/server/FetchEngine.h"
#include "converter/server/Server.h"
#include "converter/server/ServerSettings.h"

namespace {

// The running server's port: one the system chose.
std::uint16_t gServerPort = 0;

// Concurrency on every side: libcurl slots, QHTTP client threads, and the engine's cap on records
// in flight.
constexpr int kClients = 8;

using Clock = std::chrono::steady_clock;

// pages counts successes only. bytes is what each side received, and seconds is the wall time of
// the fetch loop.
struct Result {
  std::size_t pages = 0;
  std::size_t failures = 0;
  std::size_t bytes = 0;
  double seconds = 0;
};

// Real pages nobody here wrote, copied into one folder the origin serves.
std::vector<std::string> GatherPages(const std::filesystem::path& folder) {
  // Names follow the count of pages already copied, so a skipped or failed copy leaves no gap:
  // page0.html, page1.html, and so on.
  std::vector<std::string> names;
  for (const auto& path : quon::workload::ManualPages()) {
    std::error_code ec;
    // On error file_size returns the largest uintmax_t, so the size test passes and ec is what
    // rejects the file.
    if (std::filesystem::file_size(path, ec) < 2048 || ec) continue;
    const std::string name = "page" + std::to_string(names.size()) + ".html";
    std::filesystem::copy_file(path, folder / name, ec);
    if (!ec) names.push_back(name);
  }
  return names;
}

// Adds each body chunk to the counter of its slot. Returning the full size tells libcurl that all
// of it was taken.
std::size_t OnBody(char*, std::size_t size, std::size_t count, void* user) {
  *static_cast<std::size_t*>(user) += size * count;
  return size * count;
}

// Keeps at most kClients transfers in the multi handle. Each finished transfer immediately starts
// the next page in its own slot, so eight run at once until the pages run out.
Result FetchDirect(const std::string& base, const std::vector<std::string>& pages) {
  Result result;
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> easies(kClients, nullptr);
  std::vector<std::size_t> sizes(kClients, 0);
  std::vector<std::string> urls(kClients);
  std::size_t next = 0;
  int active = 0;
  auto startOne = [&](int slot) {
    // With no pages left the slot stays empty and active is not raised, which is how the loop
    // below ends.
    if (next >= pages.size()) return;
    urls[slot] = base + pages[next++];
    sizes[slot] = 0;
    if (easies[slot] == nullptr) easies[slot] = curl_easy_init();
    CURL* e = easies[slot];
    curl_easy_setopt(e, CURLOPT_URL, urls[slot].c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sizes[slot]);
    // The slot number rides along in the handle so the done message can find its byte counter.
    curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
    // An empty proxy string makes libcurl ignore any proxy set in the environment, so the fetch
    // goes straight to the local origin.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_multi_add_handle(multi, e);
    ++active;
  };
  const auto start = Clock::now();
  for (int i = 0; i < kClients; ++i) startOne(i);
  while (active > 0) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      CURL* e = m->easy_handle;
      long code = 0;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
      void* p = nullptr;
      curl_easy_getinfo(e, CURLINFO_PRIVATE, &p);
      const int slot = static_cast<int>(reinterpret_cast<intptr_t>(p));
      // Only a 200 with no transfer error counts as a page; anything else is a failure.
      if (m->data.result == CURLE_OK && code == 200) {
        ++result.pages;
        result.bytes += sizes[slot];
      } else {
        ++result.failures;
      }
      // The handle is removed before startOne can add it again for the slot's next page.
      curl_multi_remove_handle(multi, e);
      --active;
      startOne(slot);
    }
    // Sleeps until there is socket activity or 100 ms pass, instead of spinning on
    // curl_multi_perform.
    if (active > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (CURL* e : easies) {
    if (e != nullptr) curl_easy_cleanup(e);
  }
  curl_multi_cleanup(multi);
  return result;
}

// Loops over partial sends. MSG_NOSIGNAL turns a closed peer into an error return instead of
// SIGPIPE.
bool SendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// One QHTTP request as the converter's own client sends it; the body size
// of a valid hypertext answer, or -1.
long QhttpFetch(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(gServerPort);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string request = quon::workload::QhttpRequest(address);
  std::string answer;
  if (SendAll(fd, request)) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  // These headers end their lines with "\n\r", so the blank line closing them is "\n\r\n\r".
  const std::size_t end = answer.find("\n\r\n\r");
  if (!answer.starts_with("HTTP/1.1 200 OK\n\r") || end == std::string::npos ||
      answer.find("Content-Type: text/x-qhtml\n\r") == std::string::npos) {
    return -1;
  }
  // The body is everything after that blank line: a 300-byte answer whose blank line starts at 120
  // has 300 - 120 - 4 = 176 body bytes, and Content-Length must say 176.
  const std::size_t at = answer.find("Content-Length: ");
  if (at == std::string::npos) return -1;
  // The 16 skipped characters are "Content-Length: ", and stol stops at the first non-digit.
  const long length = std::stol(answer.substr(at + 16));
  return static_cast<std::size_t>(length) == answer.size() - end - 4 ? length : -1;
}

// Eight threads draw page indexes from one shared atomic counter, so each page is fetched exactly
// once. A zero-length answer counts as a failure.
Result FetchThroughServer(const std::string& base, const std::vector<std::string>& pages) {
  Result result;
  std::atomic<std::size_t> next{0}, ok{0}, failed{0}, bytes{0};
  const auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      for (std::size_t k; (k = next++) < pages.size();) {
        const long length = QhttpFetch(base + pages[k]);
        if (length > 0) {
          ++ok;
          bytes += static_cast<std::size_t>(length);
        } else {
          ++failed;
        }
      }
    });
  }
  for (auto& c : clients) c.join();
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.pages = ok;
  result.failures = failed;
  result.bytes = bytes;
  return result;
}

// The engine alone: 8 records in flight, answered by converting them.
Result FetchThroughEngine(const std::string& base, const std::vector<std::string>& pages) {
  quon::ServerSettings settings;
  quon::Settings_setConverterDefaults(settings);
  std::mutex lock;
  std::condition_variable changed;
  std::size_t done = 0, ok = 0, bytes = 0;
  quon::FetchEngineHooks hooks;
  // Runs the conversion on the engine's calling thread. Only the counter update is done under the
  // lock, and each call wakes the posting loop.
  hooks.startResponse = [&](std::unique_ptr<quon::ServerRequest> r) {
    quon::ConvertForAnswer(*r, settings);
    const std::lock_guard<std::mutex> guard(lock);
    ++done;
    // Success needs status 200, hypertext content and a non-empty output.
    if (r->status == 200 && r->contentKind == quon::ServerContentKind::kHypertext && !r->output.empty()) {
      ++ok;
      bytes += r->output.size();
    }
    changed.notify_all();
  };
  quon::FetchEngine engine(settings, hooks);
  engine.Start();
  Result result;
  const auto start = Clock::now();
  for (std::size_t k = 0; k < pages.size(); ++k) {
    {
      std::unique_lock<std::mutex> wait(lock);
      // Waits while kClients records are unfinished: at k = 8 with done = 0 it blocks, and it
      // resumes once one answer lands. done never exceeds k here, so the subtraction cannot wrap.
      changed.wait(wait, [&] { return k - done < kClients; });
    }
    auto r = std::make_unique<quon::ServerRequest>();
    r->address = base + pages[k];
    r->viewerVersion = 5.2;
    r->colourDepthMask = 137;
    engine.Post(r);
  }
  std::unique_lock<std::mutex> wait(lock);
  // Every posted record must be answered before the clock stops. Failures are then whatever did
  // not count as ok.
  changed.wait(wait, [&] { return done == pages.size(); });
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.pages = ok;
  result.failures = pages.size() - ok;
  result.bytes = bytes;
  // Released before Stop so that a hook still running can take the lock.
  wait.unlock();
  engine.Stop();
  return result;
}

// pages/s counts successful pages only.
void Print(const char* name, const Result& r) {
  std::printf("%-28s %6zu pages %3zu failed %8.3f s %9.1f pages/s %8.2f MB/s received\n", name, r.pages, r.failures,
              r.seconds, r.pages / r.seconds, r.bytes / r.seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const bool engineOnly = argc > 1 && std::strcmp(argv[1], "--engine") == 0;
  // Without the pinned manuals the run ends with status 1 and prints nothing.
  if (!quon::workload::ManualsInstalled()) return 1;
  // mkdtemp rewrites the X characters in place, so pattern becomes the folder's name.
  char pattern[] = "/tmp/server-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  const std::vector<std::string> pages = GatherPages(folder);
  int status = 0;
  {
    // The origin lives in this block, so it is destroyed before its folder is removed below.
    const quon::workload::PageOrigin origin(folder);
    if (origin.Base().empty()) {
      std::printf("origin did not start\n");
      return 1;
    }
    const std::string& base = origin.Base();
    // The first pass is thrown away.
    FetchDirect(base, pages);  // warm the origin and the page cache
    const Result direct = FetchDirect(base, pages);
    Result served;
    const char* name = "QHTTP through the server";
    if (engineOnly) {
      served = FetchThroughEngine(base, pages);
      name = "fetch engine (no listener)";
    } else if ((gServerPort = quon::workload::StartServer()) == 0) {
      std::printf("the server did not start\n");
      status = 1;
    } else {
      served = FetchThroughServer(base, pages);
      quon::Server_stop();
    }
    if (status == 0) {
      std::printf("%zu pages, %d clients at a time\n", pages.size(), kClients);
      Print("libcurl multi, direct", direct);
      Print(name, served);
      // Above 1 means the server side was faster: 400 pages in 2 s (200/s) against 400 in 1.6 s
      // (250/s) gives 0.80, which meets the goal.
      const double ratio = (served.pages / served.seconds) / (direct.pages / direct.seconds);
      std::printf("ratio (pages/s): %.2f  (goal >= 0.75)%s\n", ratio,
                  served.failures == 0 ? "" : "  SOME ANSWERS FAILED");
      // A single failed answer makes the exit status 1, even when the ratio meets its goal.
      if (served.failures != 0) status = 1;
    }
  }
  std::filesystem::remove_all(folder);
  return status;
}
