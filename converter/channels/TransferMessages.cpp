/*
 * Holds a transfer's messages for later and turns client result codes into user texts.
 * HeldTransferMessages collects messages from any thread under one mutex until the window thread
 * takes them. ShowTransferError and FailedFetchMessage both read TransferErrorText, so a code
 * without a text still counts as an error but adds no reason.
 */
#include "converter/channels/TransferMessages.h"

#include <utility>

#include "converter/channels/QhttpClient.h"

namespace quon {

void HeldTransferMessages::ShowMessage(std::string_view title, std::string_view text) {
  std::lock_guard lock(mutex_);
  messages_.push_back({std::string(title), std::string(text)});
}

std::vector<TransferMessage> HeldTransferMessages::Take() {
  std::lock_guard lock(mutex_);
  // Swaps the list out under the lock, so each message is handed over once and a second call gets
  // an empty list.
  return std::exchange(messages_, {});
}

std::string_view TransferErrorText(int code) {
  switch (code) {
    case 1: return "An unspecified error occured";
    case kQhttpNetworkError: return "A network error occured";
    case kQhttpConnectFailed: return "An error occured connecting to QuonPublisher";
    case kQhttpPublisherAuth: return "QuonPublisher required authentication";
    case kQhttpServerAuth: return "Web server required authentication";
    case kQhttpNotFound: return "This URL is unknown or does not exist";
    case kQhttpNotAllowed: return "The proxy or webserver does not allow access to this URL";
    case kQhttpOutOfMemory: return "Out of memory";
    default: return {};
  }
}

bool ShowTransferError(int code, bool quiet, TransferMessageSink* sink) {
  // Cancelled (12) has no text: it returns true without showing anything.
  if (code == kQhttpOk || code == kQhttpNotModified) return false;
  const std::string_view text = TransferErrorText(code);
  if (!quiet && !text.empty() && sink != nullptr) sink->ShowMessage(kTransferErrorTitle, text);
  return true;
}

std::string FailedFetchMessage(std::string_view url, int code) {
  std::string text = "The page could not be fetched:\n";
  text.append(url);
  const std::string_view reason = TransferErrorText(code);
  if (!reason.empty()) text.append("\n\n").append(reason);
  return text;
}

std::string_view PartialArchiveMessage() {
  return "The transfer was stopped. The file holds only the pages fetched before it stopped.";
}

// 1 gives "1 page was left out: ..."; 0 and 2 take the plural.
std::string OmittedDocumentsMessage(std::size_t omitted) {
  return std::to_string(omitted) +
         (omitted == 1 ? " page was" : " pages were") +
         " left out: the file cannot hold more than 65534 records.";
}

}  // namespace quon
