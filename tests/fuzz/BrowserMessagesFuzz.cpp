// The browser helper's conversation on arbitrary bytes from the browser: it
// must answer or stop cleanly, and whatever reaches the converter (over the
// socket or on its command line) holds no quote or control byte, and a
// started converter never gets an address over the limit.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "browserhelper/BrowserHelper.h"
#include "browserhelper/HostSession.h"
#include "platform/handoff/HandoffProtocol.h"

namespace bh = quon::browserhelper;

namespace {

bool IsClean(const std::string& address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7F || c == '"') return false;
  }
  return !address.empty();
}

class CheckingLink : public bh::IConverterLink {
 public:
  bh::LinkResult Deliver(const std::string& address, std::chrono::milliseconds) override {
    if (!IsClean(address)) std::abort();
    // Both roads, by the address's length.
    return address.size() % 2 ? bh::LinkResult::kNotRunning : bh::LinkResult::kDelivered;
  }
};

class CheckingStarter : public bh::IProcessStarter {
 public:
  bool Start(const std::vector<std::string>& arguments, std::string&) override {
    if (arguments.size() != 3 || arguments[0] != "-c" || arguments[1] != "-a" ||
        !IsClean(arguments[2]) || arguments[2].size() > quon::handoff::kMaxAddressBytes) {
      std::abort();
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int in = ::memfd_create("browser-messages", MFD_CLOEXEC);
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || out < 0 || ::write(in, data, size) != static_cast<ssize_t>(size) ||
      ::lseek(in, 0, SEEK_SET) != 0) {
    std::abort();
  }
  CheckingLink link;
  CheckingStarter starter;
  bh::BrowserHelper helper(link, starter);
  bh::ServeBrowser(helper, in, out);
  ::close(in);
  ::close(out);
  return 0;
}
