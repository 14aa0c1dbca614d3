// Video conversion speed: a generated 60-second 352 x 288 clip at 15 fps,
// converted in each colour mode (reader, frame coding, compression, database
// file), beside FFmpeg alone decoding the same clip and scaling it to
// 352 x 288 BGR24. Goal: each whole conversion within 2x of FFmpeg's bare
// decode + scale.
//
//   video_bench [clip.avi]      (without an argument the clip is generated)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "converter/video/AviReader.h"
#include "converter/video/VideoEncoder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// FFmpeg alone: demux, decode, scale every picture to 352 x 288 BGR24 with
// the readers' own scaler settings (bit-exact, so every machine makes the
// same database from a YUV clip).
int DecodeAndScale(const std::string& path, double* seconds) {
  const auto start = Clock::now();
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return -1;
  const AVCodec* decoder = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
  avcodec_open2(codec, decoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  std::vector<uint8_t> bgr(352 * 288 * 3);
  int pictures = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(codec, frame) >= 0) {
      sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), 352, 288,
                                 AV_PIX_FMT_BGR24, SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND,
                                 nullptr, nullptr, nullptr);
      uint8_t* planes[4] = {bgr.data()};
      int strides[4] = {352 * 3};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
      ++pictures;
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) {
      avcodec_send_packet(codec, packet);
      drain();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(codec, nullptr);
  drain();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  *seconds = Seconds(start);
  return pictures;
}

class Counter : public quon::video::CConversionObserver {
 public:
  int OnConversionStatus(int code) override { return code; }
};

// The whole conversion: open, run at 15 fps, write the database file.
bool Convert(const std::string& path, int mode, const fs::path& out, double* seconds, uint64_t* bytes) {
  const auto start = Clock::now();
  quon::video::CAVIReader reader;
  quon::video::CVideoEncoder encoder(&reader);
  if (encoder.Open(path.c_str()) != 0) return false;
  encoder.SetColorMode(mode);
  encoder.SetFrameRate(15);
  Counter observer;
  if (encoder.Run(&observer) != 0) return false;
  *bytes = encoder.GetDatabase()->GetTotalSize();
  if (encoder.GetDatabase()->WriteToFile(out) != 0) return false;
  encoder.Close();
  *seconds = Seconds(start);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  const fs::path dir = fs::temp_directory_path() / ("video_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string clip = argc > 1 ? argv[1] : (dir / "clip.avi").string();
  if (argc <= 1) {
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
        "testsrc2=size=352x288:rate=15:duration=60 -c:v mpeg4 -q:v 4 '" + clip + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "ffmpeg could not make the clip\n");
      return 1;
    }
  }

  double ffmpegSeconds = 0;
  const int pictures = DecodeAndScale(clip, &ffmpegSeconds);
  if (pictures <= 0) {
    std::fprintf(stderr, "cannot decode %s\n", clip.c_str());
    return 1;
  }
  // Best of three for each line: a busy machine only ever adds time.
  for (int round = 0; round < 2; ++round) {
    double again = 0;
    DecodeAndScale(clip, &again);
    ffmpegSeconds = std::min(ffmpegSeconds, again);
  }

  std::printf("clip: %s, %d pictures\n\n", clip.c_str(), pictures);
  std::printf("%-32s %10s %12s %10s %12s\n", "run", "seconds", "ms/picture", "x FFmpeg", "database");
  std::printf("%-32s %10.3f %12.3f %10.2f %12s\n", "FFmpeg decode + scale", ffmpegSeconds,
              1000 * ffmpegSeconds / pictures, 1.0, "-");
  const char* names[] = {"", "conversion, 4 Gray", "conversion, 16 Gray", "conversion, 256 Color",
                         "conversion, 16 Bit Color"};
  bool within = true;
  for (int mode = 1; mode <= 4; ++mode) {
    double best = 1e9;
    uint64_t bytes = 0;
    for (int round = 0; round < 3; ++round) {
      double seconds = 0;
      if (!Convert(clip, mode, dir / "video.pdb", &seconds, &bytes)) {
        std::fprintf(stderr, "conversion failed in mode %d\n", mode);
        return 1;
      }
      best = std::min(best, seconds);
    }
    within = within && best <= 2 * ffmpegSeconds;
    std::printf("%-32s %10.3f %12.3f %10.2f %12llu\n", names[mode], best, 1000 * best / pictures,
                best / ffmpegSeconds, static_cast<unsigned long long>(bytes));
  }
  std::printf("\ngoal (every conversion within 2x of FFmpeg alone): %s\n", within ? "met" : "NOT met");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
