#pragma once
// Fakes for the image job: a page that records what reaches it and runs the
// calls posted to it on the test thread, a scriptable image library, an
// install service and a clock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "converter/convert/engine/ImageJob.h"
#include "tests/support/TempFolder.h"

namespace quon::convert::testing {

struct RecordingPage : IImagePage {
  std::vector<std::string> events;
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> queue;

  void ShowMessage(const std::string& text, const std::string& title, ImageIcon icon) override {
    events.push_back(std::string(icon == ImageIcon::kError ? "error " : "info ") + title + ": " + text);
  }
  void Beep() override { events.push_back("beep"); }
  void SetProgress(int p) override { events.push_back("progress " + std::to_string(p)); }
  void BusyOn() override { events.push_back("busy"); }
  void BusyOff() override { events.push_back("idle"); }
  void SetSourceSize(uint16_t w, uint16_t h) override {
    events.push_back("source " + std::to_string(w) + "x" + std::to_string(h));
  }
  void UpdateSizeDisplay(uint16_t w, uint16_t h) override {
    events.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
  }
  void RefreshPreview() override { events.push_back("refresh"); }
  void LoadImage(const std::string& path, const std::string&, const std::string&) override {
    events.push_back("load " + path);
  }
  void SetScaling(bool on) override { events.push_back(on ? "scaling" : "scaled"); }
  void PostToUi(std::function<void()> call) override {
    std::lock_guard lock(mutex);
    queue.push_back(std::move(call));
    posted.notify_all();
  }
  // Runs posted calls until the engine's conversion has ended (10 s at most).
  bool RunUntilIdle(const CImageEngine& engine);
};

struct ScriptedOps : ImageOperations {
  int convertStatus = 0;             // -1: use the real image engine
  std::chrono::milliseconds takes{0};
  std::atomic<int64_t>* clock = nullptr;
  bool failWrite = false;
  std::function<void()> duringConvert;  // runs on the worker, inside Convert
  int Convert(CImageWrapper* image, const std::string& name, int mode, int compression,
              uint32_t serial, const char* note, const ImageProgress& progress,
              DatabaseBuffer* database) override;
  bool WriteAll(fs::AtomicFileWriter& file, const uint8_t* data, std::size_t size) override;
};

struct RecordingInstaller {
  int code = 0;
  std::vector<std::string> calls;
  InstallFileCall Call() {
    return [this](const std::string& user, const std::string& path) {
      calls.push_back(user + " " + path);
      return code;
    };
  }
};

using quon::testing::TempFolder;

// Makes an image file with ImageMagick's convert; false when it failed.
bool MakeImage(const std::filesystem::path& file, const std::string& convertArgs);

std::string ReadFile(const std::filesystem::path& file);

}  // namespace quon::convert::testing
