#pragma once
// What a transfer tells the user: the download queue's result messages and
// the reports of an incomplete transfer. The queue never shows a window; it
// hands texts to a sink that the page implements (the GUI sink shows a
// message box on the GUI thread; tests record).

#include <cstddef>
#include <string>
#include <string_view>

namespace quon {

class TransferMessageSink {
 public:
  virtual ~TransferMessageSink() = default;
  // Shows `text` with the title and an OK button. Called off the GUI thread
  // with no lock held; it may wait until the user closed the box.
  virtual void ShowMessage(std::string_view title, std::string_view text) = 0;
};

inline constexpr std::string_view kTransferErrorTitle = "Error";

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
