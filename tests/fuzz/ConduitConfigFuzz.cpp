// The channel settings reader on random bytes: whatever it takes, the file
// written from the result reads back as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "converter/channels/ConduitConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quon;
  ConduitConfig config;
  ConduitConfig_Parse(config, std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string first = ConduitConfig_Format(config);
  ConduitConfig again;
  ConduitConfig_Parse(again, first);
  if (ConduitConfig_Format(again) != first) std::abort();
  (void)ConduitConfig_ColorDepthMask(config);
  (void)ConduitConfig_ProxyPortForUse(config);
  return 0;
}
