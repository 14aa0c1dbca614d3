// Video conversion speed: a generated 60-second 352 x 288 clip at 15 fps,
// converted in each colour mode (reader, frame coding, compression, database
// file), beside FFmpeg alone decoding the same clip and scaling it to
// 352 x 288 BGR24. First the fingerprint of the four databases (it must stay
// the same). Goal: each whole conversion within 1.3x of FFmpeg's bare decode
// + scale.
//
// Then the same conversions through the whole video engine, as the page runs
// them: its own thread, the preview on, progress posted to a window thread
// that takes every update the way the page's event loop would. Goal: at most
// 10 % over the encoder's own time.
//
// The worst ratio to FFmpeg and whether that goal is met come last; the exit
// status is 1 when a conversion failed or the fingerprint changed.
//
//   video_bench [clip.avi]      (without an argument the clip is generated;
//                                the fingerprint is checked only then)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "bench/workloads/VideoWorkload.h"
#include "converter/video/engine/VideoEngine.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time of the whole process (every thread), in seconds: on a busy
// machine it moves far less than the wall clock.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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

// The whole conversion, timed: open, run at 15 fps, write the database file.
bool Convert(const std::string& path, int mode, const fs::path& out, double* seconds, uint64_t* bytes) {
  const auto start = Clock::now();
  if (!quon::workload::ConvertClip(path, mode, out)) return false;
  *seconds = Seconds(start);
  std::error_code ec;
  *bytes = fs::file_size(out, ec);
  return !ec;
}

// The page as the engine sees it: posted calls run on this thread in a modal
// loop; every update is taken and dropped.
class WindowThread : public quon::video::IVideoUi {
 public:
  void PostToUi(std::function<void()> call) override {
    if (std::this_thread::get_id() == id_) {
      call();
      return;
    }
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(call));
    posted_.notify_one();
  }
  int RunProgressDialog(int64_t) override {
    modal_ = true;
    std::unique_lock lock(mutex_);
    while (modal_) {
      posted_.wait(lock, [this] { return !queue_.empty(); });
      auto call = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      call();
      ++updates_;
      lock.lock();
    }
    return quon::video::kProgressEnded;
  }
  void EndProgressDialog(int) override { modal_ = false; }
  bool IsProgressModal() override { return modal_; }
  void ShowMessage(const std::string& text, const std::string&, quon::video::VideoIcon, bool) override {
    lastBox_ = text;
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  void BeginBusy() override {}
  void EndBusy() override {}
  void ShowSourceInfo(const std::string&, const std::string&) override {}
  void SetRateList(const std::vector<std::string>&, int) override {}
  void SetSizeText(const std::string&) override {}
  std::string MaxSizeText() override { return "0"; }
  void ShowPreview(const quon::BitmapInfoHeader&, std::vector<uint16_t>) override {}
  void ClearPreview() override {}
  int LoadVideo(const std::string&, const std::string&, const std::string&) override { return 0; }
  void SetProgressCaption(const std::string&) override {}
  void SetProgressPosition(int64_t) override {}
  void EnableStop(bool) override {}

  const std::string& LastBox() const { return lastBox_; }
  int Updates() const { return updates_; }

 private:
  std::thread::id id_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  bool modal_ = false;
  std::string lastBox_;
  int updates_ = 0;
};

// The whole engine: open, convert at 15 fps with the preview on, write.
bool ConvertThroughEngine(const std::string& path, int mode, const fs::path& out, double* seconds, int* updates) {
  const auto start = Clock::now();
  WindowThread window;
  quon::video::CVideoEngine engine(&window, nullptr);
  engine.Init(nullptr);
  if (engine.OpenVideo(path, fs::path(path).filename().string(), "avi") != 0) return false;
  engine.SetTarget(out.parent_path().string(), out.filename().string(), "bench");
  quon::video::VideoConversionRequest request;
  request.outputRate = 15;
  request.colorMode = mode;
  request.preview = true;
  if (engine.StartConversion(request) != 0) return false;
  *seconds = Seconds(start);
  *updates = window.Updates();
  return window.LastBox() == "Velmora video conversion finished.";
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  const fs::path dir = fs::temp_directory_path() / ("video_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const bool generated = argc <= 1;
  const std::string clip = generated ? (dir / "clip.avi").string() : argv[1];
  if (generated && !quon::workload::MakeVideoClip(clip)) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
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

  const uint32_t fingerprint = quon::workload::VideoFingerprint(clip, dir);
  const bool unchanged = !generated || fingerprint == quon::workload::kVideoFingerprint;
  std::printf("clip: %s, %d pictures\n", clip.c_str(), pictures);
  std::printf("databases: fingerprint %08X (%s)\n\n", fingerprint,
              !generated ? "not checked for this clip" : unchanged ? "unchanged" : "CHANGED");
  std::printf("%-32s %10s %12s %10s %12s\n", "run", "seconds", "ms/picture", "x FFmpeg", "database");
  std::printf("%-32s %10.3f %12.3f %10.2f %12s\n", "FFmpeg decode + scale", ffmpegSeconds,
              1000 * ffmpegSeconds / pictures, 1.0, "-");
  const char* names[] = {"", "conversion, 4 Gray", "conversion, 16 Gray", "conversion, 256 Color",
                         "conversion, 16 Bit Color"};
  double worst = 0;
  for (int mode : quon::workload::kVideoModes) {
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
    worst = std::max(worst, best / ffmpegSeconds);
    std::printf("%-32s %10.3f %12.3f %10.2f %12llu\n", names[mode], best, 1000 * best / pictures,
                best / ffmpegSeconds, static_cast<unsigned long long>(bytes));
  }

  // Encoder alone against the whole engine, rounds interleaved so that both
  // see the same machine. Best of five, wall clock and processor time.
  std::printf("\n%-26s %9s %9s %9s %9s %9s %9s %8s\n", "run", "encoder", "engine", "x", "enc cpu",
              "eng cpu", "x cpu", "posts");
  bool engineWithin = true;
  for (int mode = 1; mode <= 4; ++mode) {
    double encoderBest = 1e9, engineBest = 1e9, encoderCpu = 1e9, engineCpu = 1e9;
    int updates = 0;
    for (int round = 0; round < 5; ++round) {
      double seconds = 0;
      uint64_t bytes = 0;
      double cpu = CpuSeconds();
      if (!Convert(clip, mode, dir / "video.pdb", &seconds, &bytes)) return 1;
      encoderCpu = std::min(encoderCpu, CpuSeconds() - cpu);
      encoderBest = std::min(encoderBest, seconds);
      cpu = CpuSeconds();
      if (!ConvertThroughEngine(clip, mode, dir / "engine.pdb", &seconds, &updates)) {
        std::fprintf(stderr, "engine conversion failed in mode %d\n", mode);
        return 1;
      }
      engineCpu = std::min(engineCpu, CpuSeconds() - cpu);
      engineBest = std::min(engineBest, seconds);
    }
    engineWithin = engineWithin && engineCpu <= 1.10 * encoderCpu;
    std::printf("%-26s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %8d\n", names[mode] + 12, encoderBest, engineBest,
                engineBest / encoderBest, encoderCpu, engineCpu, engineCpu / encoderCpu, updates);
  }
  std::printf("\ngoal (the engine's processor time within 10 %% of the encoder's): %s\n", engineWithin ? "met" : "NOT met");
  std::printf("\nworst ratio %.2f; goal (every conversion within 1.3x of FFmpeg alone): %s\n", worst,
              worst <= 1.3 ? "met" : "NOT met");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return unchanged ? 0 : 1;
}
