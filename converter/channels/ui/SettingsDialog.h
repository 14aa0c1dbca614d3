#pragma once
// "Settings": the web-channel settings on the page's configuration record:
// a QuonPublisher server and an upstream proxy (each a group headed by its
// check box, whose fields are enabled while it is checked), the colour depth
// and the memory card drive. OK stores, Cancel does not; the drive list is
// only shown.

#include <wx/dialog.h>

#include "converter/channels/UrlDialogForms.h"

class wxCheckBox;
class wxChoice;
class wxTextCtrl;

namespace quon::channels::ui {

class CSettingsDlg : public wxDialog {
 public:
  enum : int {
    kUsePublisherId = 1059, kPublisherAddressId = 1022, kPublisherPortId = 1062,
    kUseProxyId = 1060, kProxyAddressId = 1023, kProxyPortId = 1061,
    kColorDepthId = 1039, kCardDriveId = 1088, kUserNameId = 1024, kPasswordId = 1026,
  };

  CSettingsDlg(wxWindow* parent, quon::ConduitConfig& config);

  quon::SettingsFields Fields() const;
  wxCheckBox* UsePublisherBox() const { return usePublisher_; }
  wxCheckBox* UseProxyBox() const { return useProxy_; }
  wxTextCtrl* PublisherAddressField() const { return publisherAddress_; }
  wxTextCtrl* PublisherPortField() const { return publisherPort_; }
  wxTextCtrl* ProxyAddressField() const { return proxyAddress_; }
  wxTextCtrl* ProxyPortField() const { return proxyPort_; }
  wxChoice* ColorDepthChoice() const { return colorDepth_; }
  wxChoice* CardDriveChoice() const { return cardDrive_; }
  // The check box as a click changes it.
  void SetUseProxy(bool checked);

 private:
  void EnableGroups();

  quon::ConduitConfig& config_;
  wxCheckBox* usePublisher_ = nullptr;
  wxTextCtrl* publisherAddress_ = nullptr;
  wxTextCtrl* publisherPort_ = nullptr;
  wxCheckBox* useProxy_ = nullptr;
  wxTextCtrl* proxyAddress_ = nullptr;
  wxTextCtrl* proxyPort_ = nullptr;
  wxChoice* colorDepth_ = nullptr;
  wxChoice* cardDrive_ = nullptr;
  wxTextCtrl* userName_ = nullptr;
  wxTextCtrl* password_ = nullptr;
};

}  // namespace quon::channels::ui
