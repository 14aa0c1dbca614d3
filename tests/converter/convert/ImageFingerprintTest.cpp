// Conversions give the same databases whatever the number of threads: the
// scaler, the gray quantiser and the band encoder split their work by the
// number of workers, and none of that may show in the bytes. A small set of
// pictures keeps the test quick; image_bench checks the full set's
// fingerprint.
#include <gtest/gtest.h>

#include <cstdint>


#include "bench/workloads/ImageWorkload.h"
#include "converter/convert/ImageEngine.h"

namespace quon {
namespace {

TEST(ImageFingerprint, SameDatabasesWhateverTheNumberOfThreads) {
  ImageEngine_initialize(nullptr);
  const std::vector<workload::ImagePicture> pictures = workload::MakeSmallImagePictures();
  // Two and three workers split rows and bands unevenly; eight, the most the
  // engine uses, gives the finest split whatever this machine has.
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    ImageEngine_setThreadCount(threads);
    const std::uint32_t fingerprint = workload::ImageFingerprint(pictures);
    EXPECT_EQ(fingerprint, workload::kSmallImageFingerprint) << threads << " threads: " << std::hex << fingerprint;
  }
  ImageEngine_setThreadCount(0);
}

}  // namespace
}  // namespace quon
