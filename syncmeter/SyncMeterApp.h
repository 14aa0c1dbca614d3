#pragma once
// The application object: shows the progress window modally while the
// interface server runs, then stops the server and joins every thread.

#include <wx/app.h>

#include <cstdint>

#include "platform/net/UniqueFd.h"

namespace quon::syncmeter {

class CSyncMeterApp : public wxApp {
 public:
  // The listening socket the program serves; set before wx starts.
  static void SetListener(net::UniqueFd listener);
  // The X window the progress window is kept above; 0 for none.
  static void SetOwnerWindow(std::uint64_t window);

  bool OnInit() override;
  int OnRun() override;
};

}  // namespace quon::syncmeter
