#include "bench/workloads/ServerWorkload.h"

#include "converter/server/Server.h"

namespace quon::workload {

std::uint16_t StartServer() {
  if (quon::Server_start(nullptr, 0, 0) != 0) return 0;
  return quon::Server_port();
}

std::string QhttpRequest(const std::string& address) {
  return "GET " + address +
         " HTTP/1.1\n\rUser-Agent: Velmora Viewer/5.2\n\rPragma: x-depth=137\n\rPragma: device-ID=APIunknown_\n\r\n\r";
}

PageOrigin::PageOrigin(const std::filesystem::path& folder)
    : process_({"/usr/bin/python3", std::string(QUON_SOURCE_DIR) + "/bench/server_bench_origin.py", folder.string()}) {
  const std::string line = process_.readLine();
  if (line.starts_with("PORT ")) base_ = "http://127.0.0.1:" + line.substr(5) + "/";
}

}  // namespace quon::workload
