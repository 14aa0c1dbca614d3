/*
 * Makes the video benchmark clip by running ffmpeg through the shell. It then converts the clip
 * with an AVI reader and video encoder, once per colour mode, and hashes the written database
 * files in mode order. A conversion that fails adds no bytes to the checksum, so it shows up as a
 * changed fingerprint instead of stopping the loop.
 */
#include "bench/workloads/VideoWorkload.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "converter/video/AviReader.h"
#include "converter/video/ConversionObserver.h"
#include "converter/video/VideoEncoder.h"

namespace quon::workload {

namespace {

class GoOn : public video::CConversionObserver {
 public:
  // Hands each status code straight back to the encoder, unchanged.
  int OnConversionStatus(int code) override { return code; }
};

}  // namespace

bool MakeVideoClip(const std::filesystem::path& path, int seconds) {
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=15:duration=" +
      std::to_string(seconds) + " -c:v mpeg4 -q:v 4 -threads 1 '" + path.string() + "'";
  // Success only when the shell command exits with status 0.
  return std::system(command.c_str()) == 0;
}

bool ConvertClip(const std::filesystem::path& clip, int mode, const std::filesystem::path& out,
                 unsigned workers) {
  video::CAVIReader reader;
  video::CVideoEncoder encoder(&reader);
  if (encoder.Open(clip.c_str()) != 0) return false;
  encoder.SetWorkerCount(workers);
  encoder.SetColorMode(mode);
  encoder.SetFrameRate(15);
  GoOn observer;
  if (encoder.Run(&observer) != 0) return false;
  // The database is written before Close; the result of the write is kept so it can be returned
  // after closing.
  const bool written = encoder.GetDatabase()->WriteToFile(out) == 0;
  encoder.Close();
  return written;
}

uint32_t VideoFingerprint(const std::filesystem::path& clip, const std::filesystem::path& folder,
                          unsigned workers) {
  uLong crc = crc32(0, nullptr, 0);
  for (int mode : kVideoModes) {
    // One file per mode inside `folder`, for example fingerprint-3.pdb for mode 3.
    const std::filesystem::path out = folder / ("fingerprint-" + std::to_string(mode) + ".pdb");
    std::vector<unsigned char> bytes;
    if (ConvertClip(clip, mode, out, workers)) {
      std::ifstream in(out, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // When the conversion failed, bytes is empty and crc is left unchanged for this mode.
    crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
    std::error_code ec;
    // The file is removed whether or not it was written, and any error is ignored.
    std::filesystem::remove(out, ec);
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace quon::workload
