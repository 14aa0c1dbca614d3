#pragma once
// A message sink for transfer tests: keeps "title|text" of every message.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "converter/channels/TransferMessages.h"

namespace quon::testing {

class RecordingTransferSink : public TransferMessageSink {
 public:
  void ShowMessage(std::string_view title, std::string_view text) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::string(title) + "|" + std::string(text));
  }
  std::vector<std::string> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace quon::testing
