#include "converter/convert/ImageLibrary.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "converter/convert/ImageEngine.h"
#include "platform/fs/FreeSpace.h"
#include "platform/fs/TemporaryFiles.h"
#include "platform/net/UniqueFd.h"
#include "platform/text/AsciiClasses.h"

namespace quon::image_library {

namespace {

// Limits in code, not only in the administrator's policy file, which may be
// missing or looser: a server blob must not become a decompression bomb.
// They are sized together: whatever the loader accepts converts in every
// mode, where a conversion holds the loaded image, its copy and a work image
// of the same size, 8 bytes a pixel each, plus a colour index. Pixels beyond
// the memory limit go to files in the temporary folder.
// The library's own side limit stays far above the loader's, so that it still
// reads the size of a picture the loader then refuses as too large.
constexpr MagickCore::MagickSizeType kMaxSidePixels = 1u << 20;
constexpr MagickCore::MagickSizeType kMaxAreaPixels = kImageMaxPixels;
constexpr MagickCore::MagickSizeType kMaxMemoryBytes = 2ull << 30;
// Never a memory-mapped pixel file: when its file system cannot back it (a
// small or full temporary folder), the whole program dies of SIGBUS instead
// of one read failing. Without mapping the library writes the file and
// hears "No space left on device".
constexpr MagickCore::MagickSizeType kMaxMapBytes = 0;
constexpr MagickCore::MagickSizeType kMaxDiskBytes = 6ull << 30;

std::once_flag g_once;

// Debian's policy.xml caps every resource below what a 48 MP photo needs
// (memory 256 MiB, disk 1 GiB, sides 16,000), and code can only lower a limit
// under the policy. The library reads the policy files of
// MAGICK_CONFIGURE_PATH first, and the first value it finds for a resource is
// the one that counts; it reads them once, while it starts. So the
// converter's own limits go into a policy file there for that moment.
// Everything else of the administrator's policy (forbidden coders, paths)
// still applies.
std::string PolicyXml() {
  auto line = [](const char* name, MagickCore::MagickSizeType value) {
    return "  <policy domain=\"resource\" name=\"" + std::string(name) + "\" value=\"" +
           std::to_string(value) + "\"/>\n";
  };
  return "<policymap>\n" + line("width", kMaxSidePixels) + line("height", kMaxSidePixels) +
         line("area", kMaxAreaPixels) + line("memory", kMaxMemoryBytes) +
         line("map", kMaxMapBytes) + line("disk", kMaxDiskBytes) + "</policymap>\n";
}

constexpr std::string_view kPolicyFolderPrefix = "quon-magick-";

// The names mkdtemp gives from kPolicyFolderPrefix + "XXXXXX".
bool IsPolicyFolderName(std::string_view name) {
  if (!name.starts_with(kPolicyFolderPrefix)) return false;
  const std::string_view suffix = name.substr(kPolicyFolderPrefix.size());
  return suffix.size() == 6 &&
         std::ranges::all_of(suffix, [](char c) { return IsAsciiAlnum(static_cast<unsigned char>(c)); });
}

// Holds a private folder with the policy file and points the library at it;
// the folder and the variable go when the library has started. The folder
// is locked while it exists, so that the next start removes the folder of a
// converter killed in that moment, and never one that a live converter holds.
class PolicyOverride {
 public:
  PolicyOverride() {
    // The temporary folder may be the one that cannot be written.
    std::error_code ec;
    const std::string preferred = std::filesystem::temp_directory_path(ec).string();
    std::vector<std::string> bases{std::string("/tmp")};
    if (!ec && preferred != bases.front()) bases.insert(bases.begin(), preferred);
    for (const std::string& base : bases) {
      fs::RemoveAbandonedFolders(base, IsPolicyFolderName);
      fs::LockedFolder made = fs::CreateLockedFolder(base + "/" + std::string(kPolicyFolderPrefix) + "XXXXXX");
      if (!made.path.empty()) {
        folder_ = std::move(made.path);
        lock_.Reset(made.fd);
        break;
      }
    }
    if (folder_.empty()) return;
    std::ofstream(folder_ / "policy.xml") << PolicyXml();
    if (const char* old = std::getenv(kVariable)) old_ = old;
    const std::string path = old_ ? folder_.string() + ":" + *old_ : folder_.string();
    ::setenv(kVariable, path.c_str(), 1);
  }
  ~PolicyOverride() {
    if (folder_.empty()) return;
    if (old_) {
      ::setenv(kVariable, old_->c_str(), 1);
    } else {
      ::unsetenv(kVariable);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    lock_.Reset();
  }
  PolicyOverride(const PolicyOverride&) = delete;
  PolicyOverride& operator=(const PolicyOverride&) = delete;

 private:
  static constexpr const char* kVariable = "MAGICK_CONFIGURE_PATH";
  std::filesystem::path folder_;
  net::UniqueFd lock_;
  std::optional<std::string> old_;
};

}  // namespace

std::string TemporaryFolder() {
  for (const char* name : {"MAGICK_TEMPORARY_PATH", "MAGICK_TMPDIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

bool TemporaryFolderHasRoom(std::uint64_t bytes) {
  const std::string folder = TemporaryFolder();
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
  const std::optional<std::uint64_t> available = fs::AvailableBytes(folder);
  return available && *available >= bytes;
}

bool IsResourceFailure(const std::exception& failure) {
  return dynamic_cast<const std::bad_alloc*>(&failure) != nullptr ||
         dynamic_cast<const Magick::ErrorCache*>(&failure) != nullptr ||
         dynamic_cast<const Magick::ErrorResourceLimit*>(&failure) != nullptr;
}

void Initialize(const char* argv0) {
  std::call_once(g_once, [argv0] {
    {
      PolicyOverride policy;
      Magick::InitializeMagick(argv0);
      // Loads the policy files now, while ours is there.
      if (char* value = MagickCore::GetPolicyValue("resource:memory"))
        MagickCore::DestroyString(value);
    }
    Magick::ResourceLimits::width(kMaxSidePixels);
    Magick::ResourceLimits::height(kMaxSidePixels);
    Magick::ResourceLimits::area(kMaxAreaPixels);
    Magick::ResourceLimits::memory(kMaxMemoryBytes);
    Magick::ResourceLimits::map(kMaxMapBytes);
    Magick::ResourceLimits::disk(kMaxDiskBytes);
    // Conversions already run side by side on the server's answer threads;
    // OpenMP's one thread per core on top of that only oversubscribes.
    Magick::ResourceLimits::thread(1);
    // Load the format modules and the delegate list now, on one thread: the
    // library fills these lists lazily on first use, and threads meeting
    // there for the first time race.
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    (void)MagickCore::GetMagickInfo("*", exception);
    (void)MagickCore::GetDelegateInfo("*", "*", exception);
    MagickCore::DestroyExceptionInfo(exception);
  });
}

}  // namespace quon::image_library
