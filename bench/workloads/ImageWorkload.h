#pragma once
// The image benchmark's pictures and conversions, shared by bench/image_bench
// (which times them) and the tests (which check that their databases never
// change, whatever the number of threads).

#include <Magick++.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quon::workload {

struct ImagePicture {
  std::string name;
  Magick::Blob blob;  // the file's bytes
  size_t width = 0;
  size_t height = 0;
};

// The colour modes every picture is converted in.
inline constexpr int kImageModes[] = {0, 1, 2, 3, 5};

// A photo-like 1600 x 1200 JPEG, a 640 x 480 PNG drawing of 8 colours and a
// 4000 x 3000 photo. The same bytes on every run: the noise is seeded.
// Needs the image engine started (ImageEngine_initialize).
std::vector<ImagePicture> MakeImagePictures();

// The same kinds of picture, small enough for a test to convert quickly in
// every mode with several thread counts: a 480 x 360 photo and the drawing.
// Each still gives several bands, scaler blocks and gray blocks per worker.
std::vector<ImagePicture> MakeSmallImagePictures();

// Our whole conversion of a picture at half its size: load, scale, convert
// (database name "bench", serial 0, no note). The database's bytes, empty
// when a step failed.
std::vector<uint8_t> ConvertAtHalfSize(const ImagePicture& picture, int mode, int compression);

// CRC-32 of every database the benchmark writes, in its order: per picture
// and mode, the LZ-compressed database, then the uncompressed one.
uint32_t ImageFingerprint(const std::vector<ImagePicture>& pictures);

// The value ImageFingerprint gives; a different one means the databases
// changed.
inline constexpr uint32_t kImageFingerprint = 0xBC087828;
// The same for the small set.
inline constexpr uint32_t kSmallImageFingerprint = 0xB831A309;

}  // namespace quon::workload
