// The image benchmark's databases, made with one thread and with the
// machine's: the same bytes as ever, whose fingerprint image_bench prints.
#include <gtest/gtest.h>

#include <cstdio>

#include "bench/workloads/ImageWorkload.h"
#include "converter/convert/ImageEngine.h"
#include "platform/threads/WorkerPool.h"

namespace quon {
namespace {

TEST(ImageFingerprint, SameDatabasesWithOneThreadAndWithTheMachines) {
  ImageEngine_initialize(nullptr);
  const std::vector<workload::ImagePicture> pictures = workload::MakeImagePictures();
  for (unsigned threads : {1u, DefaultWorkerCount()}) {
    ImageEngine_setThreadCount(threads);
    const uint32_t fingerprint = workload::ImageFingerprint(pictures);
    EXPECT_EQ(fingerprint, workload::kImageFingerprint)
        << threads << " threads: " << std::hex << fingerprint;
  }
  ImageEngine_setThreadCount(0);
}

}  // namespace
}  // namespace quon
