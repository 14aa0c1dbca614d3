/*
 * Starts the converter's built-in server and a Python origin child process for the server
 * benchmarks, and formats the QHTTP request the converter's own client sends.
 */
#include "bench/workloads/ServerWorkload.h"

#include "converter/channels/QhttpClient.h"
#include "converter/server/Server.h"

namespace quon::workload {

std::uint16_t StartServer() {
  if (quon::Server_start(nullptr, 0, 0) != 0) return 0;
  return quon::Server_port();
}

std::string QhttpRequest(const std::string& address) {
  // value() throws when formatting produced no request.
  return quon::QHTTPRequest_Format(quon::QHTTPRequest{}, address, -1).value();
}

PageOrigin::PageOrigin(const std::filesystem::path& folder)
    : process_({"/usr/bin/python3", std::string(QUON_SOURCE_DIR) + "/bench/server_bench_origin.py", folder.string()}) {
  const std::string line = process_.readLine();
  // The origin announces its port as a first line "PORT <n>"; with any other first line, Base()
  // stays empty.
  if (line.starts_with("PORT ")) base_ = "http://127.0.0.1:" + line.substr(5) + "/";
}

}  // namespace quon::workload
