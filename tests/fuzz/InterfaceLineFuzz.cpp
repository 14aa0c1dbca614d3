// The progress-window protocol's line splitting and command parsing on random
// byte streams, at both ends' buffer sizes: no read outside a line, no
// overflow, and every line within its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/syncmeter/InterfaceLine.h"
#include "platform/syncmeter/syncmeter_protocol.h"

using namespace quon::syncmeter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const std::size_t buffer : {kMeterLineBuffer, kClientLineBuffer, std::size_t{16}}) {
    LineAssembler assembler(buffer);
    for (std::size_t i = 0; i < size; ++i) {
      if (!assembler.Push(static_cast<char>(data[i]))) continue;
      // The line is copied so that a read past its end is caught.
      const std::string line(assembler.Line());
      if (line.size() >= buffer) std::abort();
      const InterfaceCommand command = ParseInterfaceLine(line);
      if (!command.text.empty() &&
          (command.text.data() < line.data() || command.text.data() + command.text.size() > line.data() + line.size()))
        std::abort();
    }
  }
  // The converter's URL line: always one line, always within its buffer.
  const std::string url = FormatUrlLine(std::string_view(reinterpret_cast<const char*>(data), size));
  if (url.size() + 1 > kClientSendBuffer) std::abort();
  if (url.find_first_of(std::string_view("\r\n\0", 3)) != url.size() - 2) std::abort();
  return 0;
}
