// quonconverter: the desktop program.
//   quonconverter [FILE] [-i | -v | -c] [-a ADDRESS] [-u USER]
#include <wx/app.h>

#include <string>
#include <vector>

#include "converter/shell/ConverterApp.h"
#include "converter/shell/ImageJob.h"

int main(int argc, char** argv) {
  quon::shell::RememberFileCreationMask();
  // Our own copy: wx and GTK may take their options out of argv.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  wxApp::SetInstance(new CConverterApp(std::move(arguments)));
  return wxEntry(argc, argv);
}
