#pragma once
// A folder served by lighttpd on 127.0.0.1, for benchmarks whose clients
// should be measured rather than the origin: an event-driven static server
// that answers concurrent requests as fast as one at a time. Its
// configuration, error log and access log live in a folder of the run; the
// access log tells which paths each client asked for.

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPorts.h"

namespace quon::bench {

class LighttpdOrigin {
 public:
  struct Request {
    int status = 0;
    std::string path;
    std::string userAgent;
  };

  // Serves `site` on `port`, or on a free port when that one is taken.
  LighttpdOrigin(const std::filesystem::path& site, const std::filesystem::path& folder, int port)
      : folder_(folder), port_(testing::Accepts(port) ? testing::FreePort() : port) {
    std::filesystem::create_directories(folder);
    const auto config = folder / "lighttpd.conf";
    std::ofstream(config) << "server.document-root = \"" << site.string() << "\"\n"
                          << "server.bind = \"127.0.0.1\"\n"
                          << "server.port = " << port_ << "\n"
                          << "server.errorlog = \"" << (folder / "error.log").string() << "\"\n"
                          << "server.modules = (\"mod_accesslog\")\n"
                          << "accesslog.filename = \"" << AccessLog().string() << "\"\n"
                          << "accesslog.format = \"%s|%U|%{User-Agent}i\"\n"
                          << "index-file.names = (\"index.html\")\n"
                          << MimeTypes();
    process_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"lighttpd", "-D", "-f", config.string()}, true);
    for (int i = 0; i < 250 && !testing::Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  bool listening() const { return testing::Accepts(port_); }
  int port() const { return port_; }

  // Stops the server (its log is complete then) and returns every request
  // it answered, in order.
  std::vector<Request> StopAndReadLog() {
    process_.reset();
    std::vector<Request> requests;
    std::ifstream in(AccessLog());
    for (std::string line; std::getline(in, line);) {
      const auto first = line.find('|');
      const auto last = line.rfind('|');
      if (first == std::string::npos || first == last) continue;
      requests.push_back({std::atoi(line.substr(0, first).c_str()), line.substr(first + 1, last - first - 1),
                          line.substr(last + 1)});
    }
    return requests;
  }

 private:
  std::filesystem::path AccessLog() const { return folder_ / "access.log"; }

  // The system's table of types by file name extension, the one Python's
  // http.server reads too, so that both origins answer with the same types.
  // lighttpd compares extensions without case, so "AMR" beside "amr" would
  // be a duplicate: the lower-case spelling is kept.
  static std::string MimeTypes() {
    std::map<std::string, std::string> byExtension;
    std::ifstream in("/etc/mime.types");
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string type, extension;
      fields >> type;
      while (fields >> extension) {
        std::string lower = extension;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == extension || !byExtension.contains("." + lower)) byExtension["." + lower] = type;
      }
    }
    std::string assign = "mimetype.assign = (\n";
    for (const auto& [extension, type] : byExtension) assign += "  \"" + extension + "\" => \"" + type + "\",\n";
    return assign + ")\n";
  }

  std::filesystem::path folder_;
  int port_;
  std::unique_ptr<testing::ChildProcess> process_;
};

}  // namespace quon::bench
