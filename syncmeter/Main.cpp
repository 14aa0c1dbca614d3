// syncmeter: the progress window the converter drives over a loopback line
// protocol. Started by hand it listens on port 1000; the converter starts it
// with "--port 0" and reads the chosen port from the one line it prints.
#include <signal.h>
#include <unistd.h>

#include <wx/app.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/net/Tcp.h"
#include "syncmeter/SyncMeterApp.h"
#include "syncmeter/syncmeter_protocol.h"

wxIMPLEMENT_APP_NO_MAIN(quon::syncmeter::CSyncMeterApp);

namespace {

// "--port N" (or "--port=N"); nothing gives the default, a bad value nothing.
std::optional<std::uint16_t> PortFromArguments(int argc, char** argv) {
  using quon::syncmeter::kPortOption;
  std::uint16_t port = quon::syncmeter::kDefaultPort;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]), value;
    if (arg == kPortOption && i + 1 < argc) {
      value = argv[++i];
    } else if (arg.starts_with(kPortOption) && arg.size() > kPortOption.size() && arg[kPortOption.size()] == '=') {
      value = arg.substr(kPortOption.size() + 1);
    } else {
      continue;
    }
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  }
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  // Writes to a closed pipe or socket fail instead of ending the program.
  ::signal(SIGPIPE, SIG_IGN);

  const std::optional<std::uint16_t> port = PortFromArguments(argc, argv);
  if (!port) {
    std::fputs("syncmeter: usage: syncmeter [--port N]  (N from 0 to 65535, 0 picks a free port)\n", stderr);
    return 0;
  }
  // Before the window exists, so a second copy ends without needing a display.
  quon::net::UniqueFd listener = quon::net::ListenLoopback(*port, 5);
  if (!listener) {
    std::fprintf(stderr, "syncmeter: cannot listen on 127.0.0.1:%u: %s\n", static_cast<unsigned>(*port),
                 std::strerror(errno));
    return 0;
  }
  std::printf("%.*s%u\n", static_cast<int>(quon::syncmeter::kListeningPrefix.size()),
              quon::syncmeter::kListeningPrefix.data(), static_cast<unsigned>(quon::net::LocalPort(listener.Get())));
  std::fflush(stdout);
  // The converter's pipe sees that one line only; diagnostics go to stderr.
  ::dup2(STDERR_FILENO, STDOUT_FILENO);

  quon::syncmeter::CSyncMeterApp::SetListener(std::move(listener));
  wxEntry(argc, argv);
  return 0;
}
