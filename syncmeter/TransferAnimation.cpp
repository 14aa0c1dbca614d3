/*
 * Decodes every frame of an in-memory GIF into bitmaps once, sizes the window to the first frame,
 * and lets a timer step through them. The timer only advances the index and asks for a repaint;
 * OnPaint draws the frame. Play starts the timer only when there are two or more frames, and Stop
 * leaves the current frame on screen.
 */
#include "syncmeter/TransferAnimation.h"

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/mstream.h>

namespace quon::syncmeter {

TransferAnimation::TransferAnimation(wxWindow* parent, wxWindowID id, const unsigned char* gif, std::size_t size,
                                     int frameMs)
    : wxWindow(parent, id), frameMs_(frameMs), timer_(this) {
  // Without the GIF handler, GetImageCount and the frame loads fail and frames_ stays empty.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF)) wxImage::AddHandler(new wxGIFHandler);
  wxMemoryInputStream counting(gif, size);
  const int count = wxImage::GetImageCount(counting, wxBITMAP_TYPE_GIF);
  for (int i = 0; i < count; ++i) {
    // Each frame gets a fresh stream at offset zero, because reading a stream consumes it.
    wxMemoryInputStream stream(gif, size);
    wxImage frame(stream, wxBITMAP_TYPE_GIF, i);
    // Frames that fail to decode are dropped, so current_ only ever indexes good frames.
    if (frame.IsOk()) frames_.emplace_back(frame);
  }
  SetBackgroundStyle(wxBG_STYLE_SYSTEM);
  const wxSize frameSize = frames_.empty() ? wxSize(1, 1) : frames_.front().GetSize();
  SetMinSize(frameSize);
  SetSize(frameSize);
  Bind(wxEVT_PAINT, &TransferAnimation::OnPaint, this);
  Bind(wxEVT_TIMER, &TransferAnimation::OnTimer, this);
}

void TransferAnimation::Play() {
  if (frames_.size() > 1 && !timer_.IsRunning()) timer_.Start(frameMs_);
}

void TransferAnimation::Stop() { timer_.Stop(); }

void TransferAnimation::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (!frames_.empty()) dc.DrawBitmap(frames_[current_], 0, 0, true);
}

void TransferAnimation::OnTimer(wxTimerEvent&) {
  // With 3 frames the index goes 0, 1, 2, 0. The timer runs only when there are more than one
  // frame, so the size is never zero here.
  current_ = (current_ + 1) % frames_.size();
  Refresh(false);
}

}  // namespace quon::syncmeter
