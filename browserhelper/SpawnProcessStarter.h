#pragma once
// Starts the converter as a detached process of its own (platform/process):
// in a new session, so that it outlives the helper (browsers end the helper
// soon after its port closes); with standard input and output on /dev/null,
// since the helper's own are the browser's message channel; with no other
// inherited descriptors; with every signal at its default and none blocked,
// whatever the browser left set. It is never waited for: the helper leaves
// ended children to the kernel.

#include <string>

#include "browserhelper/ProcessStarter.h"

namespace quon::browserhelper {

// The converter to start: $QUON_CONVERTER_PROGRAM when set, else
// "quonconverter" beside this program when it is there, else "quonconverter"
// from PATH. A name without a folder (as the variable may give) is looked up
// the same way; one found nowhere is returned as it is, and cannot start.
std::string ConverterProgram();

class SpawnProcessStarter : public IProcessStarter {
 public:
  explicit SpawnProcessStarter(std::string program);

  bool Start(const std::vector<std::string>& arguments, std::string& error) override;

 private:
  std::string program_;
};

}  // namespace quon::browserhelper
