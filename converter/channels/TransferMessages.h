#pragma once
// What a transfer tells the user: the download queue's result messages and
// the reports of an incomplete transfer. The queue never shows a window; it
// hands texts to a sink. The page holds them until the transfer and its
// progress window have ended: a box shown meanwhile would open under the
// progress window, with the main window waiting for it.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quon {

class TransferMessageSink {
 public:
  virtual ~TransferMessageSink() = default;
  // Tells the user `text` under the title (an OK box). Called off the
  // window thread with no lock held.
  virtual void ShowMessage(std::string_view title, std::string_view text) = 0;
};

inline constexpr std::string_view kTransferErrorTitle = "Error";

struct TransferMessage {
  std::string title;
  std::string text;
};

// Keeps a transfer's messages, in order, for the window thread to show once
// the transfer has ended. Any thread may add.
class HeldTransferMessages : public TransferMessageSink {
 public:
  void ShowMessage(std::string_view title, std::string_view text) override;
  std::vector<TransferMessage> Take();

 private:
  std::mutex mutex_;
  std::vector<TransferMessage> messages_;
};

// The message of a result code of the QHTTP client; empty for 0, 11 and
// codes without a message.
std::string_view TransferErrorText(int code);

// Whether `code` is an error: 0 and 11 are not. Unless `quiet`, an error
// with a message is shown through the sink (title "Error").
bool ShowTransferError(int code, bool quiet, TransferMessageSink* sink);

// The report of a page of the user's own that could not be fetched.
std::string FailedFetchMessage(std::string_view url, int code);
// The report of an archive written after Stop (it holds only what was
// fetched before).
std::string_view PartialArchiveMessage();
// The report of documents left out of an archive at its record limit.
std::string OmittedDocumentsMessage(std::size_t omitted);

}  // namespace quon
