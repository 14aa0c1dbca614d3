/*
 * Implements the held-page sink and the deferred conversion that finishes it on the answering
 * thread. HeldPageSink buffers bytes up to its limit. After that, CatchUp writes them to the
 * wrapped page sink, and later bytes pass straight through. PageConversion, stored in the
 * request's unfinished slot, catches up, finishes and destroys the page there. It then sets the
 * record's output, status and kind.
 */
#include "converter/server/HeldPage.h"

#include "converter/server/AfterFilter.h"

namespace quon::fetch {
namespace {

constexpr int kStatusComplete = 200;

class PageConversion : public ServerRequestFinish {
 public:
  PageConversion(std::unique_ptr<HeldPageSink> page, std::string type)
      : page_(std::move(page)), type_(std::move(type)) {}

  void Run(ServerRequest& request) override {
    // Read before CatchUp, which empties the held buffer.
    const bool empty = page_->Empty();
    // The after-filter set the status after the conversion, so whatever the
    // conversion writes there does not last.
    const std::int32_t status = request.status;
    const SinkResult result = page_->CatchUp();
    page_->Finish();
    page_.reset();
    if (empty) request.output.clear();
    // kComplete means the record was complete within the held bytes, so 200 replaces the saved
    // status.
    request.status = result == SinkResult::kComplete ? kStatusComplete : status;
    if (const auto kind = KindFromTypeOrSuffix(type_, request.address)) request.contentKind = *kind;
  }

 private:
  std::unique_ptr<HeldPageSink> page_;
  std::string type_;
};

}  // namespace

SinkResult HeldPageSink::Write(std::span<const std::uint8_t> bytes) {
  // held_ never exceeds limit_, so the subtraction cannot wrap. With limit 1000 and 900 held, a
  // 150-byte write does not fit: the 900 are converted, then the 150 go to the page.
  if (holding_ && bytes.size() <= limit_ - held_.size()) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    return SinkResult::kMore;
  }
  // If the caught-up bytes already completed or failed the page, the new bytes are not written.
  if (const SinkResult result = CatchUp(); result != SinkResult::kMore) return result;
  return page_->Write(bytes);
}

void HeldPageSink::Finish() {
  CatchUp();
  page_->Finish();
}

void HeldPageSink::Abort() {
  CatchUp();
  page_->Abort();
}

SinkResult HeldPageSink::CatchUp() {
  if (!holding_) return SinkResult::kMore;
  // Cleared before converting, so any later call returns kMore at once.
  holding_ = false;
  std::vector<std::uint8_t> held;
  held.swap(held_);
  return held.empty() ? SinkResult::kMore : page_->Write(held);
}

void LeavePageToAnswer(ServerRequest& request, std::unique_ptr<HeldPageSink> page, std::string type) {
  request.unfinished = std::make_unique<PageConversion>(std::move(page), std::move(type));
}

}  // namespace quon::fetch
