// quonconverter: the desktop program.
//   quonconverter [FILE] [-i | -v | -c] [-a ADDRESS] [-u USER]
// While one runs, a second start hands it these arguments and ends.
#include <curl/curl.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <string>
#include <vector>

#include "converter/shell/ConverterApp.h"
#include "converter/shell/SecondStart.h"
#include "platform/fs/AtomicFile.h"
#include "platform/log/Log.h"

int main(int argc, char** argv) {
  // Once per process and before any thread: libcurl's global set-up is not
  // thread-safe, and the built-in server starts and stops many times.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  quon::fs::RememberFileCreationMask();
  // Our own copy: wx and GTK may take their options out of argv.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Before anything else, so that starts at the same moment agree on one
  // window; a second start needs no display.
  auto start = quon::shell::ClaimOrHandOver(arguments);
  if (start.role == quon::shell::StartClaim::Role::kHandedOver) return 0;
  wxApp::SetInstance(new quon::shell::CConverterApp(std::move(arguments), std::move(start.lock)));
  // Without a display, wx would report its failed start in a window, which
  // GTK then aborts the program over: the report is ours, on stderr.
  wxLog::EnableLogging(false);
  if (!wxEntryStart(argc, argv)) {
    quon::log::Diagnostic("cannot open display\n");
    return 1;
  }
  wxLog::EnableLogging(true);
  int result = 1;
  if (wxTheApp->CallOnInit()) {
    result = wxTheApp->OnRun();
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  return result;
}
