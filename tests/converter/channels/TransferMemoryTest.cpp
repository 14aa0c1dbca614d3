// A transfer's memory settings: large blocks keep a mapping of their own,
// so that they never scatter over the arenas and stay resident there.

#include "converter/channels/TransferMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quon {
namespace {

// Sanitizers bring their own malloc, which glibc's settings do not reach.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Seen from outside, so that the compiler keeps every allocation.
void* volatile seen = nullptr;

void* Touched(std::size_t bytes) {
  void* block = std::malloc(bytes);
  std::memset(block, 1, bytes);
  seen = block;
  return block;
}

TEST(TransferMemoryTest, LargeBlocksKeepTheirOwnMappingAfterOthersAreFreed) {
  BoundMallocArenas();
  constexpr std::size_t kLarge = 1u << 20;
  // Left alone, glibc would take this block's size as its new threshold.
  std::free(Touched(kLarge));
  const std::size_t before = mallinfo2().hblkhd;
  void* block = Touched(kLarge);
  const std::size_t mapped = mallinfo2().hblkhd - before;
  std::free(block);
  EXPECT_GE(mapped, kLarge);
}
#endif

}  // namespace
}  // namespace quon
