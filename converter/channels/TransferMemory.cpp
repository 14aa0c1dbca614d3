#include "converter/channels/TransferMemory.h"

#include <algorithm>
#include <mutex>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quon {
namespace {

// glibc's own starting threshold.
constexpr int kOwnMappingBytes = 128 * 1024;

}  // namespace

void BoundMallocArenas() {
#ifdef __GLIBC__
  static std::once_flag once;
  std::call_once(once, [] {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    mallopt(M_ARENA_MAX, std::clamp(cores, 2, 8));
    // glibc raises its threshold for giving large blocks their own mapping
    // to the size of every such block freed (a page's answer, the archive's
    // bytes), after which blocks of that size come from the arenas and
    // scatter there: resident memory crept up transfer after transfer. A
    // threshold set once stays where it is.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  });
#endif
}

void ReleaseFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace quon
