/*
 * Builds seeded test pictures with Magick++ and runs each one through the image engine's load,
 * scale and convert steps at half its size. MakePhoto and MakeDrawing return encoded blobs
 * together with the size they were drawn at. ConvertAtHalfSize reads that recorded size when it
 * scales. ImageFingerprint folds every resulting database into one running CRC-32, so its result
 * depends on both the bytes and the order of the loops.
 */
#include "bench/workloads/ImageWorkload.h"

#include <zlib.h>

#include "converter/convert/ImageEngine.h"

namespace quon::workload {

namespace {

ImagePicture MakePhoto(const std::string& name, size_t w, size_t h) {
  Magick::Image image;
  image.size(Magick::Geometry(w, h));
  image.read("gradient:#2040C0-#F0C020");
  Magick::Image overlay;
  overlay.size(Magick::Geometry(w, h));
  overlay.read("radial-gradient:#FFFFFF-#000000");
  image.composite(overlay, 0, 0, Magick::MultiplyCompositeOp);
  // The seed has to be set before addNoise so that the noise, and with it the JPEG bytes, come out
  // the same on every run.
  Magick::SetRandomSeed(1);
  image.addNoise(Magick::GaussianNoise);
  image.magick("JPEG");
  image.quality(90);
  // The recorded width and height are the size the picture was generated at; ConvertAtHalfSize
  // halves these rather than reading them back from the blob.
  ImagePicture picture{name, {}, w, h};
  image.write(&picture.blob);
  return picture;
}

ImagePicture MakeDrawing() {
  Magick::Image image(Magick::Geometry(640, 480), Magick::Color("white"));
  const char* colours[] = {"red", "green", "blue", "yellow", "cyan", "magenta", "black"};
  for (int i = 0; i < 7; ++i) {
    image.fillColor(Magick::Color(colours[i]));
    // Rectangle i spans x from 20+80i to 90+80i and y from 40+30i to 300+20i; for i = 6 that is
    // 500..570 by 220..420, still inside 640 x 480. Seven fills over the white background give the
    // eight palette colours.
    image.draw(Magick::DrawableRectangle(20 + 80 * i, 40 + 30 * i, 90 + 80 * i, 300 + 20 * i));
  }
  image.type(Magick::PaletteType);
  image.magick("PNG");
  ImagePicture picture{"drawing 640x480 (8 colours, PNG)", {}, 640, 480};
  image.write(&picture.blob);
  return picture;
}

}  // namespace

std::vector<ImagePicture> MakeImagePictures() {
  std::vector<ImagePicture> pictures;
  pictures.push_back(MakePhoto("photo 1600x1200 (gradient + noise, JPEG)", 1600, 1200));
  pictures.push_back(MakeDrawing());
  pictures.push_back(MakePhoto("photo 4000x3000 (JPEG)", 4000, 3000));
  return pictures;
}

std::vector<ImagePicture> MakeSmallImagePictures() {
  std::vector<ImagePicture> pictures;
  pictures.push_back(MakePhoto("photo 480x360 (gradient + noise, JPEG)", 480, 360));
  pictures.push_back(MakeDrawing());
  return pictures;
}

std::vector<uint8_t> ConvertAtHalfSize(const ImagePicture& picture, int mode, int compression) {
  ImageSlot slot;
  if (ImageEngine_loadFromBlob(static_cast<const uint8_t*>(picture.blob.data()), picture.blob.length(),
                               &slot) != 0)
    return {};
  // Integer halving truncates, so 1600 x 1200 becomes 800 x 600 and an odd side loses its
  // remainder; 4000 / 2 = 2000 still fits in uint16_t.
  if (slot->Scale(static_cast<uint16_t>(picture.width / 2), static_cast<uint16_t>(picture.height / 2)) != 0)
    return {};
  DatabaseBuffer db;
  if (ImageEngine_convertToDatabase(slot.get(), "bench", mode, compression, 0, 0, nullptr, nullptr, &db) != 0)
    return {};
  return db;
}

uint32_t ImageFingerprint(const std::vector<ImagePicture>& pictures) {
  // crc32 called with a null buffer returns zlib's initial value for the running checksum.
  uLong crc = crc32(0, nullptr, 0);
  for (const ImagePicture& picture : pictures)
    for (int mode : kImageModes)
      for (int compression : {2, 0}) {
        const std::vector<uint8_t> db = ConvertAtHalfSize(picture, mode, compression);
        // A failed conversion returns no bytes and leaves crc unchanged, so the missing database
        // still shows up as a different final value.
        crc = crc32(crc, db.data(), static_cast<uInt>(db.size()));
      }
  return static_cast<uint32_t>(crc);
}

}  // namespace quon::workload
