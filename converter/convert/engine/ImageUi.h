#pragma once
// The port through which the image job reaches the "Convert Image" page. The
// wx page implements it; tests use a recording fake. The job never includes
// a window header.
//
// Threads: PostToUi may be called from any thread; everything else is called
// on the window thread only (the job posts to get there).

#include <cstdint>
#include <functional>
#include <string>

namespace quon::convert {

enum class ImageIcon { kError, kInformation };

class IImagePage {
 public:
  virtual ~IImagePage() = default;
  virtual void ShowMessage(const std::string& text, const std::string& title, ImageIcon icon) = 0;
  virtual void Beep() = 0;
  virtual void SetProgress(int percent) = 0;
  virtual void BusyOn() = 0;
  // Progress back to 0 and the busy state ended.
  virtual void BusyOff() = 0;
  virtual void SetSourceSize(uint16_t width, uint16_t height) = 0;
  virtual void UpdateSizeDisplay(uint16_t width, uint16_t height) = 0;
  virtual void RefreshPreview() = 0;
  // Loads through the page (busy state, names shown); the job's LoadSource
  // does the work.
  virtual void LoadImage(const std::string& path, const std::string& fileName,
                         const std::string& extension) = 0;
  // Wait cursor and disabled page around a scale.
  virtual void SetScaling(bool scaling) = 0;
  // Runs `call` later on the window thread; callable from any thread.
  virtual void PostToUi(std::function<void()> call) = 0;
};

// Queues a file for a HotSync user: >= 0 queued, else an Install Aide code.
// Called on the job's worker thread.
using InstallFileCall = std::function<int(const std::string& user, const std::string& path)>;

}  // namespace quon::convert
