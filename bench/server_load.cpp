// Load run of the built-in server: many concurrent QHTTP clients for a
// while against a local origin that serves the pages of the pinned manuals
// (bench/workloads/ManualFolders.h, so that other installed documentation
// never changes the figures).
// Each answer is compared byte for byte with the answer its page got alone
// before the run, so a lost or mixed-up answer shows. Reports requests,
// answers, mismatches, descriptors and threads left after the stop, and
// resident memory over time. The server's console goes to stdout; the
// report to stderr.
//   server_load [clients=100] [seconds=60] [pages=200]
#include <arpa/inet.h>
#include <curl/curl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/workloads/ManualFolders.h"
#include "bench/workloads/ServerWorkload.h"
#include "converter/server/Server.h"
#include "converter/server/ServerSettings.h"

namespace {

// The running server's port: one the system chose.
std::uint16_t gServerPort = 0;

bool StartServer() { return (gServerPort = quon::workload::StartServer()) != 0; }

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Exchange(const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(gServerPort);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 60000) > 0) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

std::string Request(const std::string& base, std::size_t page) {
  char name[32];
  std::snprintf(name, sizeof name, "p%04zu.html", page);
  return quon::workload::QhttpRequest(base + name);
}

std::size_t CountEntries(const char* folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Copies up to `count` pages of the manuals into `folder` as p0000.html,
// p0001.html, ...
std::size_t CopyPages(const fs::path& folder, std::size_t count) {
  std::vector<fs::path> found = quon::workload::ManualPages();
  found.resize(std::min(found.size(), count));
  std::error_code ec;
  for (std::size_t i = 0; i < found.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%04zu.html", i);
    fs::copy_file(found[i], folder / name, ec);
  }
  return found.size();
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 100;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const std::size_t wanted = argc > 3 ? static_cast<std::size_t>(std::atoi(argv[3])) : 200;
  if (!quon::workload::ManualsInstalled()) return 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);

  std::string base = (fs::temp_directory_path() / "quon-load-XXXXXX").string();
  if (::mkdtemp(base.data()) == nullptr) return 1;
  const fs::path root = base;
  fs::create_directories(root / "docs");
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  const std::size_t pages = CopyPages(root / "docs", wanted);

  std::optional<quon::workload::PageOrigin> origin(std::in_place, root / "docs");
  if (origin->Base().empty()) return 1;
  const std::string site = origin->Base();

  // Each page alone, for the answers the run is checked against.
  if (!StartServer()) return 1;
  std::vector<std::string> expected(pages);
  std::size_t converted = 0;
  for (std::size_t i = 0; i < pages; ++i) {
    expected[i] = Exchange(Request(site, i));
    if (expected[i].find("Content-Type: text/x-qhtml") != std::string::npos) ++converted;
  }
  quon::Server_stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::size_t descriptorsBefore = CountEntries("/proc/self/fd");
  const std::size_t threadsBefore = CountEntries("/proc/self/task");

  if (!StartServer()) return 1;
  std::atomic<long> requests{0}, matching{0}, unanswered{0}, mismatched{0};
  std::atomic<long> slowestMs{0};
  const auto start = Clock::now();
  const auto until = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::mt19937 random(static_cast<unsigned>(c) * 7919u + 1);
      while (Clock::now() < until) {
        const std::size_t page = random() % pages;
        const auto started = Clock::now();
        const std::string answer = Exchange(Request(site, page));
        const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        long seen = slowestMs.load();
        while (ms > seen && !slowestMs.compare_exchange_weak(seen, ms)) {
        }
        ++requests;
        if (answer.empty()) ++unanswered;
        else if (answer != expected[page]) ++mismatched;
        else ++matching;
      }
    });
  }
  struct Sample {
    int second;
    long residentKb;
    long heapKb;  // allocated and not freed: growth here is a leak, not fragmentation
  };
  std::vector<Sample> samples;
  for (int s = 0; s <= seconds; s += 5) {
    std::this_thread::sleep_until(start + std::chrono::seconds(s));
    samples.push_back({s, ResidentKb(), static_cast<long>(mallinfo2().uordblks / 1024)});
  }
  for (auto& thread : threads) thread.join();
  quon::Server_stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::size_t descriptorsAfter = CountEntries("/proc/self/fd");
  const std::size_t threadsAfter = CountEntries("/proc/self/task");

  std::fprintf(stderr, "pages: %zu (%zu answered as hypertext alone)\n", pages, converted);
  std::fprintf(stderr, "clients: %d for %d s\n", clients, seconds);
  std::fprintf(stderr, "requests: %ld  answers matching their page: %ld  mismatched: %ld  unanswered: %ld\n",
               requests.load(), matching.load(), mismatched.load(), unanswered.load());
  std::fprintf(stderr, "requests/s: %.1f  slowest answer: %ld ms\n", static_cast<double>(requests.load()) / seconds,
               slowestMs.load());
  std::fprintf(stderr, "descriptors before/after: %zu/%zu  threads before/after: %zu/%zu\n", descriptorsBefore,
               descriptorsAfter, threadsBefore, threadsAfter);
  std::fprintf(stderr, "memory (s: resident kB / heap in use kB):");
  for (const Sample& sample : samples) {
    std::fprintf(stderr, " %d: %ld/%ld", sample.second, sample.residentKb, sample.heapKb);
  }
  std::fprintf(stderr, "\nheap in use after the stop: %ld kB\n", static_cast<long>(mallinfo2().uordblks / 1024));
  origin.reset();
  fs::remove_all(root);
  const bool held = mismatched == 0 && unanswered == 0 && descriptorsAfter == descriptorsBefore &&
                    threadsAfter <= threadsBefore;
  return held ? 0 : 2;
}
