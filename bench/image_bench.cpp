// Image conversion speed: our whole conversion (load, scale, prepare, encode,
// LZ compress, database) against ImageMagick alone doing the same decode,
// scale and quantisation. First the fingerprint of every database the table
// writes (it must stay the same), then one table per run; the goal is a ratio
// of at most 1.3 (everything of ours costs under a third of the library's own
// work). Then one 48 MP photo (8000 x 6000, what phone cameras take) is
// converted at full size in every colour mode: each must succeed. The worst
// ratio comes last; the exit status is 1 when a conversion failed or the
// fingerprint changed.
//
//   build/bench/image_bench [repetitions]
//   build/bench/image_bench --big-only    the 48 MP check alone

#include <Magick++.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/workloads/ImageWorkload.h"
#include "converter/convert/ImageEngine.h"
#include "platform/threads/WorkerPool.h"

namespace {

using quon::workload::ConvertAtHalfSize;
using quon::workload::ImagePicture;

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ImageMagick alone: decode, scale to half size, quantise as the mode does.
void LibraryOnly(const ImagePicture& f, int mode) {
  Magick::Image image;
  image.quiet(true);
  image.read(f.blob);
  image.scale(Magick::Geometry(f.width / 2, f.height / 2));
  const size_t colours[] = {2, 4, 16, 253, 0, 0};
  if (mode <= 3) {
    image.quantizeDither(false);
    image.quantizeColors(colours[mode]);
    image.quantizeColorSpace(mode == 3 ? MagickCore::sRGBColorspace : MagickCore::GRAYColorspace);
    image.quantize(false);
  }
}

template <typename F>
double Best(int reps, F&& f) {
  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, Millis(Clock::now() - t0));
  }
  return best;
}

}  // namespace

// A loaded picture must convert in every mode, however large.
// The photo is made by ImageMagick's command line: in this process the
// library already runs under the converter's limits.
bool BigPhotoInEveryMode() {
  const std::string path = "/tmp/quon-bench-48mp-" + std::to_string(getpid()) + ".jpg";
  const std::string make = "convert -size 8000x6000 gradient:#2040C0-#F0C020 "
                           "\\( -size 8000x6000 radial-gradient:#FFFFFF-#000000 \\) "
                           "-compose multiply -composite +noise Gaussian -quality 90 " + path;
  if (std::system(make.c_str()) != 0) {
    std::printf("could not make the 48 MP photo with convert\n");
    return false;
  }
  std::printf("photo 8000x6000 (48 MP, JPEG), full size, LZ compression\n");
  quon::ImageSlot slot;
  const int loaded = quon::ImageEngine_loadFromFile(path.c_str(), &slot);
  std::remove(path.c_str());
  std::printf("  load: status %d\n", loaded);
  if (loaded != 0) return false;
  bool allConverted = true;
  for (int mode : {0, 1, 2, 3, 5}) {
    quon::DatabaseBuffer db;
    int status = -1;
    const auto t0 = Clock::now();
    status = quon::ImageEngine_convertToDatabase(slot.get(), "big", mode, 2, 0, 0, nullptr, nullptr, &db);
    std::printf("  mode %d: status %d, %10zu bytes, %8.0f ms\n", mode, status, db.size(),
                Millis(Clock::now() - t0));
    allConverted = allConverted && status == 0;
  }
  return allConverted;
}

int main(int argc, char** argv) {
  quon::ImageEngine_initialize(argv[0]);
  if (argc > 1 && std::string(argv[1]) == "--big-only") return BigPhotoInEveryMode() ? 0 : 1;
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::vector<ImagePicture> pictures = quon::workload::MakeImagePictures();

  const uint32_t fingerprint = quon::workload::ImageFingerprint(pictures);
  std::printf("databases: fingerprint %08X (%s)\n\n", fingerprint,
              fingerprint == quon::workload::kImageFingerprint ? "unchanged" : "CHANGED");

  std::printf("Image conversion at half size, LZ compression, best of %d, %u threads\n", reps,
              quon::DefaultWorkerCount());
  std::printf("%-42s %5s %10s %10s %7s %10s %14s\n", "image", "mode", "magick ms", "ours ms",
              "ratio", "db bytes", "ours, no LZ ms");
  double worst = 0;
  for (const ImagePicture& f : pictures) {
    for (int mode : quon::workload::kImageModes) {
      size_t bytes = 0;
      const double lib = Best(reps, [&] { LibraryOnly(f, mode); });
      const double ours = Best(reps, [&] { bytes = ConvertAtHalfSize(f, mode, 2).size(); });
      const double plain = Best(reps, [&] { ConvertAtHalfSize(f, mode, 0); });
      const double ratio = ours / lib;
      worst = std::max(worst, ratio);
      std::printf("%-42s %5d %10.1f %10.1f %7.2f %10zu %14.1f\n", f.name.c_str(), mode, lib, ours,
                  ratio, bytes, plain);
    }
  }
  const bool big = BigPhotoInEveryMode();
  std::printf("\nworst ratio %.2f (goal <= 1.30)\n", worst);
  return big && fingerprint == quon::workload::kImageFingerprint ? 0 : 1;
}
