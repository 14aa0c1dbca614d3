/*
 * Builds the progress dialog and applies the view's calls to it. SetPosition switches between the
 * gauge and the animation, and SetURL shows the '...' sign for an over-wide text. Stop and the
 * close box set the shared stopRequested flag. They end the modal loop only when no connection has
 * been accepted to send CANCEL.
 */
#include "syncmeter/SyncMeterDlg.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "syncmeter/IProgressView.h"
#include "syncmeter/TransferAnimation.h"
#include "syncmeter/UrlField.h"

extern const unsigned char syncmeter_icon_png[];
extern const std::size_t syncmeter_icon_png_size;
extern const unsigned char syncmeter_handheld_png[];
extern const std::size_t syncmeter_handheld_png_size;
extern const unsigned char syncmeter_transfer_gif[];
extern const std::size_t syncmeter_transfer_gif_size;

namespace quon::syncmeter {
namespace {

// Wide enough for an ordinary address; longer ones are cut at the field's end.
constexpr int kUrlFieldWidth = 320;

wxImage ImageFromPng(const unsigned char* data, std::size_t size) {
  wxMemoryInputStream stream(data, size);
  return wxImage(stream, wxBITMAP_TYPE_PNG);
}

}  // namespace

wxString TextFromLineBytes(std::string_view bytes) {
  if (bytes.empty()) return {};
  wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
  // FromUTF8 yields an empty string for bytes that are not valid UTF-8, so such a line is shown
  // byte for byte as Latin-1 instead. Empty input returns early and never reaches this fallback.
  if (text.empty()) text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
  return text;
}

CSyncMeterDlg::CSyncMeterDlg(MeterState& state)
    : wxDialog(nullptr, wxID_ANY, "QuonConduit Progress", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU),
      state_(state) {
  // The PNG handler must be registered before any wxImage decodes the embedded PNGs; the check
  // keeps it from being added twice.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(ImageFromPng(syncmeter_icon_png, syncmeter_icon_png_size)));
  SetIcon(icon);

  auto* picture = new wxStaticBitmap(
      this, wxID_ANY, wxBitmap(ImageFromPng(syncmeter_handheld_png, syncmeter_handheld_png_size)));

  auto* frame = new wxStaticBoxSizer(wxVERTICAL, this);
  wxStaticBox* box = frame->GetStaticBox();

  // The bar, the animation and the "..." sign keep their places while
  // hidden, so the window never jumps as they come and go.
  const int keep = wxRESERVE_SPACE_EVEN_IF_HIDDEN;
  animation_ = new TransferAnimation(box, 1004, syncmeter_transfer_gif, syncmeter_transfer_gif_size, 120);
  frame->Add(animation_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL | keep, 4);

  auto* urlRow = new wxBoxSizer(wxHORIZONTAL);
  urlRow->Add(new wxStaticText(box, 1002, "URL:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  urlField_ = new UrlField(box, 1001, kUrlFieldWidth);
  urlRow->Add(urlField_, 0, wxALIGN_CENTER_VERTICAL);
  ellipsis_ = new wxStaticText(box, 1003, "...");
  urlRow->Add(ellipsis_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | keep, 2);
  ellipsis_->Hide();
  frame->Add(urlRow, 0, wxALL, 4);

  // Starts at range 3 and value 0 until SetRange and SetPosition arrive.
  gauge_ = new wxGauge(box, 1000, 3, wxDefaultPosition, wxSize(-1, 18), wxGA_HORIZONTAL | wxGA_SMOOTH);
  gauge_->SetValue(0);
  frame->Add(gauge_, 0, wxEXPAND | wxALL | keep, 4);

  stop_ = new wxButton(this, wxID_CANCEL, "Stop");

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(picture, 0, wxALIGN_TOP | wxALL, 8);
  row->Add(frame, 1, wxEXPAND | wxTOP | wxBOTTOM, 4);
  row->Add(stop_, 0, wxALIGN_TOP | wxALL, 10);
  SetSizerAndFit(row);
  Centre();

  animation_->Play();

  Bind(wxEVT_BUTTON, &CSyncMeterDlg::OnStopButton, this, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, &CSyncMeterDlg::OnCloseWindow, this);
}

void CSyncMeterDlg::SetPosition(int position) {
  if (position < 0) {
    gauge_->Hide();
    animation_->Show();
    animation_->Play();
  } else {
    gauge_->Show();
    animation_->Stop();
    animation_->Hide();
    // wx asserts on a value outside 0..range (Windows clamped it).
    gauge_->SetValue(std::min(position, gauge_->GetRange()));
  }
  Layout();
}

void CSyncMeterDlg::SetRange(int range) {
  // A negative range becomes 0. SetPosition then caps every value at this range, so with range 0
  // each position shows as 0.
  gauge_->SetRange(std::max(range, 0));
  Layout();
}

void CSyncMeterDlg::SetURL(const wxString& text) {
  const int textWidth = urlField_->GetTextExtent(text).x;
  // For a field 320 pixels wide, a text 421 pixels wide shows the sign and one 420 wide does not.
  ellipsis_->Show(ShowsEllipsis(textWidth, urlField_->GetSize().x));
  // Not a label: an "&" in an address is no mnemonic.
  urlField_->SetLabelText(text);
  Layout();
}

void CSyncMeterDlg::EndProgram() {
  // Reached from both Stop paths and through the view. Outside the modal loop (before ShowModal or
  // after it has ended) it does nothing, so a repeated call changes nothing.
  if (IsModal()) EndModal(wxID_CANCEL);
}

bool CSyncMeterDlg::OnCancel() {
  // Connection threads read this flag, send CANCEL and end the program; disabling Stop keeps a
  // second press from repeating it.
  state_.stopRequested = true;
  stop_->Disable();
  // A connection thread sends CANCEL and then ends the program; with none
  // there is nobody to tell.
  return state_.connectionCount == 0;
}

void CSyncMeterDlg::OnStopButton(wxCommandEvent&) {
  if (OnCancel()) EndProgram();
}

void CSyncMeterDlg::OnCloseWindow(wxCloseEvent& event) {
  // A close the system cannot veto ends the loop even while connections still have CANCEL to send.
  if (OnCancel() || !event.CanVeto()) {
    EndProgram();
  } else {
    event.Veto();
  }
}

}  // namespace quon::syncmeter
