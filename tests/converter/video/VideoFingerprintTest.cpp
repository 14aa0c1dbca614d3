// The video benchmark's databases, made frame by frame on one thread and as
// a pipeline on the machine's: the same bytes as ever, whose fingerprint
// video_bench prints.
#include <gtest/gtest.h>

#include <cstdint>

#include "ClipFiles.h"
#include "bench/workloads/VideoWorkload.h"
#include "platform/threads/WorkerPool.h"

namespace quon {
namespace {

TEST(VideoFingerprint, SameDatabasesWithOneThreadAndWithTheMachines) {
  const std::filesystem::path dir = video::test::ScratchDir("fingerprint");
  ASSERT_TRUE(workload::MakeVideoClip(dir / "clip.avi"));
  for (unsigned threads : {1u, DefaultWorkerCount()}) {
    const std::uint32_t fingerprint = workload::VideoFingerprint(dir / "clip.avi", dir, threads);
    EXPECT_EQ(fingerprint, workload::kVideoFingerprint) << threads << " threads: " << std::hex << fingerprint;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace quon
