#include "converter/convert/ImageLibrary.h"

#include <mutex>

namespace quon::image_library {

namespace {

// Limits in code, not only in the administrator's policy file, which may be
// missing or looser: a server blob must not become a decompression bomb. The
// library lets code lower its limits but not raise them past the policy.
constexpr MagickCore::MagickSizeType kMaxSidePixels = 20000;
constexpr MagickCore::MagickSizeType kMaxAreaPixels = 128ull * 1000 * 1000;
constexpr MagickCore::MagickSizeType kMaxMemoryBytes = 256ull << 20;
constexpr MagickCore::MagickSizeType kMaxMapBytes = 512ull << 20;
constexpr MagickCore::MagickSizeType kMaxDiskBytes = 1ull << 30;

std::once_flag g_once;

}  // namespace

void Initialize(const char* argv0) {
  std::call_once(g_once, [argv0] {
    Magick::InitializeMagick(argv0);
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
