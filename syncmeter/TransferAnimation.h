#pragma once
// The looping transfer animation shown while no position is known. It paints
// only from its paint handler: wx's animation controls draw outside it under
// GTK 3 (the native one shows part frames, the generic one draws on the
// desktop's root window).

#include <wx/bitmap.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <vector>

namespace quon::syncmeter {

class TransferAnimation : public wxWindow {
 public:
  // `gif` holds whole frames of one size, shown in turn every `frameMs`.
  TransferAnimation(wxWindow* parent, wxWindowID id, const unsigned char* gif, std::size_t size, int frameMs);

  void Play();
  void Stop();
  bool IsPlaying() const { return timer_.IsRunning(); }
  std::size_t FrameCount() const { return frames_.size(); }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnTimer(wxTimerEvent& event);

  std::vector<wxBitmap> frames_;
  std::size_t current_ = 0;
  int frameMs_;
  wxTimer timer_;
};

}  // namespace quon::syncmeter
