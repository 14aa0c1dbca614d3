// syncmeter: the progress window the converter drives over a loopback line
// protocol. Started by hand it listens on port 1000; the converter starts it
// with "--port 0" (and "--owner" with its main window) and reads the chosen
// port from the one line it prints.
#include <signal.h>
#include <unistd.h>

#include <wx/app.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/log/Log.h"
#include "platform/net/Tcp.h"
#include "platform/syncmeter/syncmeter_protocol.h"
#include "syncmeter/ProgramArguments.h"
#include "syncmeter/SyncMeterApp.h"

wxIMPLEMENT_APP_NO_MAIN(quon::syncmeter::CSyncMeterApp);

int main(int argc, char** argv) {
  // Writes to a closed pipe or socket fail instead of ending the program.
  ::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const std::optional<quon::syncmeter::ProgramArguments> parsed = quon::syncmeter::ParseProgramArguments(arguments);
  if (!parsed) {
    std::fwrite(quon::syncmeter::kUsageLine.data(), 1, quon::syncmeter::kUsageLine.size(), stderr);
    return quon::syncmeter::kUsageExitStatus;
  }
  // Before the window exists, so a second copy ends without needing a display.
  quon::net::UniqueFd listener = quon::net::ListenLoopback(parsed->port, 5);
  if (!listener) {
    quon::log::DiagnosticF("cannot listen on 127.0.0.1:%u: %s\n", static_cast<unsigned>(parsed->port),
                           std::strerror(errno));
    // The converter sees the failure as a program that never listened; a
    // person or a script sees it here.
    return quon::syncmeter::kCannotListenExitStatus;
  }
  std::printf("%.*s%u\n", static_cast<int>(quon::syncmeter::kListeningPrefix.size()),
              quon::syncmeter::kListeningPrefix.data(), static_cast<unsigned>(quon::net::LocalPort(listener.Get())));
  std::fflush(stdout);
  // The converter's pipe sees that one line only; diagnostics go to stderr.
  ::dup2(STDERR_FILENO, STDOUT_FILENO);

  quon::syncmeter::CSyncMeterApp::SetListener(std::move(listener));
  quon::syncmeter::CSyncMeterApp::SetOwnerWindow(parsed->ownerWindow);
  wxEntry(argc, argv);
  return 0;
}
