// quonconverter-browserhelper: hands the page on screen in a browser to Quon
// Converter. The browsers start it for the extension; by hand:
//   quonconverter-browserhelper --register [--chromium-user-data-dir DIR]
//   quonconverter-browserhelper --unregister [--chromium-user-data-dir DIR]
//   quonconverter-browserhelper --handoff URL   (prints the result word)
// Any other arguments (the browsers pass the extension's origin or id) start
// the conversation with the extension on standard input and output.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "browserhelper/BrowserHelper.h"
#include "browserhelper/HostManifests.h"
#include "browserhelper/HostNames.h"
#include "browserhelper/HostSession.h"
#include "browserhelper/SocketConverterLink.h"
#include "browserhelper/SpawnProcessStarter.h"
#include "platform/handoff/HandoffProtocol.h"
#include "platform/log/Log.h"

namespace bh = quon::browserhelper;

namespace {

int Usage() {
  quon::log::Diagnostic(std::string("usage: ") + bh::kProgramName +
                        " --register|--unregister [--chromium-user-data-dir DIR] | --handoff URL\n");
  return 2;
}

int Registration(const std::vector<std::string>& args) {
  std::optional<std::filesystem::path> userDataDir;
  if (args.size() == 3 && args[1] == "--chromium-user-data-dir") {
    userDataDir = std::filesystem::absolute(args[2]);
  } else if (args.size() != 1) {
    return Usage();
  }
  if (args[0] == "--unregister") return bh::UnregisterHost(userDataDir) ? 0 : 1;
  std::error_code ec;
  const auto self = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) {
    quon::log::Diagnostic("cannot find its own program file: " + ec.message() + "\n");
    return 1;
  }
  return bh::RegisterHost(self, userDataDir) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--register" || args[0] == "--unregister")) return Registration(args);
  if (!args.empty() && args[0] == "--handoff" && args.size() != 2) return Usage();

  // A browser that went away must end the conversation with an error, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  // The converters it starts are never waited for: the kernel reaps each as
  // it ends, so none stays a zombie while the browser keeps the helper
  // running. (They get every signal back at its default.)
  struct sigaction noZombies {};
  noZombies.sa_handler = SIG_IGN;
  noZombies.sa_flags = SA_NOCLDWAIT;
  ::sigaction(SIGCHLD, &noZombies, nullptr);
  bh::SocketConverterLink link(quon::handoff::DefaultSocketPath());
  bh::SpawnProcessStarter starter(bh::ConverterProgram());
  bh::BrowserHelper helper(link, starter);

  if (!args.empty() && args[0] == "--handoff") {
    helper.DocumentComplete(0, args[1]);
    const auto result = helper.HandOff(0);
    quon::log::Console(std::string(bh::HandOffResultWord(result)) + "\n");
    return result == bh::HandOffResult::kDelivered || result == bh::HandOffResult::kStarted ? 0 : 1;
  }
  return bh::ServeBrowser(helper, STDIN_FILENO, STDOUT_FILENO);
}
